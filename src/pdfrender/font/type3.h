// Type 3 fonts: glyphs drawn by content-stream procedures. Widths and boxes are worked out by
// scanning a procedure's d0/d1 operator and the area its paths, images and strokes cover,
// without drawing anything.
//
// Thread safety: Type3Data is immutable once loaded; its glyphs are made under the font's mutex.
#ifndef TAVRY_PDFRENDER_FONT_TYPE3_H_
#define TAVRY_PDFRENDER_FONT_TYPE3_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pdfrender/geom/geom.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::font {

struct Type3Glyph {
  std::string data;      // the procedure after its filters
  bool colored = false;  // the last of d0/d1 was d0
  int64_t width = 0;     // thousandths of text space
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Type3Data {
  geom::Matrix matrix{1, 0, 0, 1, 0, 0};
  std::array<float, 6> m32{1, 0, 0, 1, 0, 0};
  std::shared_ptr<obj::Dict> resources, procs;  // null when absent
  std::array<int64_t, 256> widths{};
};

// What a scan of a procedure found: the painted box (0s when nothing was painted) and the
// d0/d1 values.
struct Type3Scan {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float wx = 0, wy = 0, llx = 0, lly = 0, urx = 0, ury = 0;
  bool colored = false;
};
Type3Scan ScanType3(std::string_view procedure);

// Half-away rounding of a single-precision value, saturating at the 32-bit range; NaN gives 0.
int64_t RoundF(float x);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_TYPE3_H_
