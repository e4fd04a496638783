// Small builders of display-list values for tests.
#ifndef TAVRY_PDFRENDER_DISPLAY_DISPLAY_TEST_UTIL_H_
#define TAVRY_PDFRENDER_DISPLAY_DISPLAY_TEST_UTIL_H_

#include "pdfrender/display/display.h"

namespace tavry::pdfrender::display::testing {

// The default pen changed by `change`: PenWith([](auto& s) { s.width = 2; }).
template <typename F>
StrokeStyle PenWith(F change) {
  StrokeStyle s;
  change(s);
  return s;
}

// The path of the triangle 0 0, 10 0, 10 10, closed, added to `l`.
inline PathRef Triangle(List& l) {
  PathBuilder pb;
  pb.Begin(l);
  pb.MoveTo({0, 0});
  pb.LineTo({10, 0});
  pb.LineTo({10, 10});
  pb.Close();
  return pb.Ref();
}

}  // namespace tavry::pdfrender::display::testing

#endif  // TAVRY_PDFRENDER_DISPLAY_DISPLAY_TEST_UTIL_H_
