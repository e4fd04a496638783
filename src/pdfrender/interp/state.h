// One graphics state of the interpreter, copied whole by q and restored by Q.
#ifndef TAVRY_PDFRENDER_INTERP_STATE_H_
#define TAVRY_PDFRENDER_INTERP_STATE_H_

#include <cstdint>
#include <memory>

#include "pdfrender/color/space.h"
#include "pdfrender/display/display.h"
#include "pdfrender/font/font.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::interp {

// The kind of a fill or stroke colour space.
enum class ColorSpace : uint8_t {
  kGray = 0,
  kRGB = 1,
  kCMYK = 2,
  kPattern = 3,
  kOther = 4,     // a parsed space, held beside the kind
  kUnusable = 5,  // a space that cannot be drawn: its colour operators do nothing
};

struct SpaceChoice {
  ColorSpace kind = ColorSpace::kUnusable;
  color::SpacePtr space;  // for kOther
};

// The base space of a pattern space; kUnusable when it names none.
using ColorSpaceValue = SpaceChoice;

// The text state: q saves it with the rest of the graphics state.
struct TextState {
  std::shared_ptr<const font::Font> font;  // null until a Tf loads one
  double size = 0;
  double char_space = 0, word_space = 0;  // text space units
  double scale = 1;                       // horizontal scaling as a factor
  double leading = 0, rise = 0;
  int mode = 0;  // rendering mode 0 to 7
};

struct State {
  geom::Matrix ctm{1, 0, 0, 1, 0, 0};
  display::Paint fill, stroke;  // black, opaque
  ColorSpace fill_cs = ColorSpace::kGray, stroke_cs = ColorSpace::kGray;
  color::SpacePtr fill_space, stroke_space;
  display::Blend blend = display::Blend::kNormal;
  int32_t smask = 0;
  ColorSpaceValue fill_pat_base, stroke_pat_base;
  bool fill_ok = true, stroke_ok = true;
  display::StrokeStyle pen;
  int clip_depth = 0;  // clip pushes since this state was entered
  // Default user space: nothing outside the clips' boxes is painted.
  geom::Rect clip_box{-1e300, -1e300, 1e300, 1e300};
  TextState text;
};

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_STATE_H_
