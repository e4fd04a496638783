// Fonts for running text in tests: a TrueType font whose letters are all one 500 by 700 box,
// 500 units wide, with an empty space glyph.
//
//   PageFixture fx("<< /Font << /F 4 0 R >> >>", BoxFont(4));
//   Result r = fx.Run("BT /F 10 Tf (AB) Tj ET");
#ifndef TAVRY_PDFRENDER_INTERP_TEXT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_INTERP_TEXT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/display/display.h"

namespace tavry::pdfrender::interp::testing {

// Objects first, first + 1 and first + 2: the font dictionary (with `extra` keys), its
// descriptor and its program.
std::vector<std::pair<uint32_t, std::string>> BoxFont(uint32_t first,
                                                      const std::string& extra = "");

// The text matrices of the glyph items, in order.
std::vector<geom::Matrix> GlyphMatrices(const display::List& l);

}  // namespace tavry::pdfrender::interp::testing

#endif  // TAVRY_PDFRENDER_INTERP_TEXT_TEST_UTIL_H_
