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

}  // namespace tavry::pdfrender::display::testing

#endif  // TAVRY_PDFRENDER_DISPLAY_DISPLAY_TEST_UTIL_H_
