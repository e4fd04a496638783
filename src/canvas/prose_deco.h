// Decorations of a prose box: background boxes, bars, rules, check boxes and check marks that the
// editor computed with the layout, kept in "wd" one per line as "kind,n1,n2,...".
//
//   ParseProseDecos("code,0,2,40,18,3,0");   // one code background
//   DrawnProseDecos(box);                     // absolute geometry and paint names
#ifndef TAVRY_CANVAS_PROSE_DECO_H_
#define TAVRY_CANVAS_PROSE_DECO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

struct ProseDeco {
  std::string kind;  // "code", "pre", "quote", "rule", "check", "done" or "tick"
  std::vector<double> nums;

  friend bool operator==(const ProseDeco&, const ProseDeco&) = default;
};

struct DrawnProseDeco {
  std::string kind;
  double x = 0, y = 0, w = 0, h = 0, r = 0;  // 0 for "tick"
  double sw = 0;
  std::vector<double> pts;  // "tick": three absolute points as x, y pairs
  std::string fill;         // colour names: document colours, "paper" or ""
  std::string stroke;
  double fill_alpha = 1;
  double stroke_alpha = 1;

  // Path data through the points; "" with fewer than six coordinates.
  std::string Path() const;

  friend bool operator==(const DrawnProseDeco&, const DrawnProseDeco&) = default;
};

std::string PackProseDecos(const std::vector<ProseDeco>& decos);
// nullopt for empty or malformed text; one bad line rejects the whole text.
std::optional<std::vector<ProseDeco>> ParseProseDecos(std::string_view text);
// The decorations of "wd" placed at the content box; none when "wd" is missing or malformed.
std::vector<DrawnProseDeco> DrawnProseDecos(const Element& e);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_PROSE_DECO_H_
