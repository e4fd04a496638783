// Prose boxes: rich text on a board. The editor lays the text out; a box carries the typed text
// ("tx"), its laid-out lines ("wrap"), their formatting runs ("wf") and decorations ("wd"). This
// file holds the box's geometry and the formatting runs.
//
//   ProseLines(box);          // the laid-out lines
//   ProseBaselines(box);      // one absolute baseline per line
//   ParseProseFmt("11.25;15.5;6:0,5::b:ff0000");   // one line of two runs
//
// Offsets in "wf" and "wd" are measured from the content box's left and top; lengths count code
// points. Pure functions.
#ifndef TAVRY_CANVAS_PROSE_H_
#define TAVRY_CANVAS_PROSE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/bounds.h"
#include "canvas/element.h"

namespace tavry::canvas {

// One run of a laid-out line.
struct ProseFrag {
  int64_t len = 0;  // characters of the line the run covers
  double x = 0;     // start from the origin's left, when has_x
  bool has_x = false;
  bool bold = false, italic = false, mono = false, underline = false, strike = false;
  std::string color;  // "#" and six lower-case hex digits, or ""
  double size = 0;    // 0: the line's size
  double track = 0;   // letter spacing
  std::string ink;    // a named ink; drawn only without `color`

  friend bool operator==(const ProseFrag&, const ProseFrag&) = default;
};

struct ProseLine {
  double y = 0;  // baseline from the origin's top, when has_y
  bool has_y = false;
  double size = 0;
  std::vector<ProseFrag> frags;

  friend bool operator==(const ProseLine&, const ProseLine&) = default;
};

// One run as drawn: one "tspan" of the box's text element.
struct DrawnProseRun {
  std::string text;
  bool starts_line = false;
  bool has_x = false;
  double x = 0;
  double y = 0;
  double size = 0;  // 0 when it is the box's default font size
  bool bold = false, italic = false, mono = false, underline = false, strike = false;
  std::string color;
  double track = 0;
  std::string ink;

  friend bool operator==(const DrawnProseRun&, const DrawnProseRun&) = default;
};

// The content box: the box inset by 6 on every side.
Frame ProseBox(const Element& e);
// "fs", or 15.5 when it is missing, unreadable or 0.
double ProseFontSize(const Element& e);
// "wrap" split at line feeds, else "tx" likewise, else none.
std::vector<std::string_view> ProseLines(const Element& e);
// Top and bottom of the text's ink for a prose box with lines.
std::optional<std::pair<double, double>> ProseExtent(const Element& e);

// True when `name` is one of the twelve inks.
bool IsInk(std::string_view name);

std::string PackProseFmt(const std::vector<ProseLine>& lines);
// nullopt for empty or malformed text.
std::optional<std::vector<ProseLine>> ParseProseFmt(std::string_view text);
// "wf" when it reads and fits the box's lines run for run; else empty.
std::vector<ProseLine> ProseStyledLines(const Element& e);
std::vector<double> ProseLineSizes(const Element& e, size_t line_count);
std::vector<double> ProseBaselines(const Element& e);
std::vector<DrawnProseRun> DrawnProseRuns(const Element& e);
// The formatting of a written text element's inner XML; nullopt when it has no runs.
std::optional<std::vector<ProseLine>> ReadProseFmt(std::string_view inner, double left, double top,
                                                   double default_size);
// True when the box draws the same with and without its "wf".
bool ProseFmtSaysNothing(const Element& e);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_PROSE_H_
