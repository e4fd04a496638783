// SVG path text read as the mark's drawing needs: absolute move, line, cubic and close commands
// only, numbers written plainly.
//
//   std::vector<PathSeg> segs = ParsePath("M1,2C3,4 5,6 7,8Z");  // M, C, Z
//
// Lenient by design: the text is the program's own, so nothing is an error. A command with too
// few numbers is dropped, extra numbers are ignored, lower-case and other letters are not
// commands, and their text counts as number text of the command before. Pure; any thread.
#ifndef TAVRY_APPICON_PATH_H_
#define TAVRY_APPICON_PATH_H_

#include <array>
#include <string_view>
#include <vector>

namespace tavry::appicon {

struct PathSeg {
  char op = 0;  // 'M', 'L', 'C' or 'Z'
  // 'M' and 'L': x, y first; 'C': both control points, then the end point; 'Z': none.
  std::array<double, 6> p{};
};

std::vector<PathSeg> ParsePath(std::string_view text);

// The mark's document: its view box width and height and its first path's segments.
struct MarkDoc {
  double width = 0;
  double height = 0;
  std::vector<PathSeg> segs;
};

// Reads the first `viewBox` attribute (its third and fourth numbers, split at white space) and
// the first attribute named `d` that follows a blank. A missing part reads as 0 or no segments.
MarkDoc ParseMarkDoc(std::string_view svg);

}  // namespace tavry::appicon

#endif  // TAVRY_APPICON_PATH_H_
