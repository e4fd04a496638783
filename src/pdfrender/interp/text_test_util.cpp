/*
 * Builds a small TrueType font as three PDF objects linked by number, so first + 1 and first + 2
 * must be free in the test's file, and reads glyph placements back out of a display list.
 */
#include "pdfrender/interp/text_test_util.h"

#include <fmt/format.h>

#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/truetype/sfnt_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::interp::testing {

std::vector<std::pair<uint32_t, std::string>> BoxFont(uint32_t first, const std::string& extra) {
  // Glyph 1 is the box and glyph 2 the empty space; letters, digits and the hyphen all share glyph
  // 1, and other codes get no entry.
  std::vector<std::pair<uint16_t, uint16_t>> map{{' ', 2}, {'-', 1}};
  for (uint16_t c = '0'; c <= 'z'; c++) {
    if (std::isalnum(c)) map.emplace_back(c, 1);
  }
  std::sort(map.begin(), map.end());
  auto box = font::testing::SimpleGlyph({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}});
  std::string widths;
  // One width for each code from FirstChar 32 to LastChar 126, 95 in all; changing either bound
  // means changing this loop.
  for (int c = 32; c <= 126; c++) widths += "500 ";
  return {
      {first, fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /Box /FirstChar 32 "
                          "/LastChar 126 /Widths [{}] /FontDescriptor {} 0 R {} >>",
                          widths, first + 1, extra)},
      {first + 1, fmt::format("<< /Type /FontDescriptor /Flags 32 /FontBBox [0 0 500 700] "
                              "/FontFile2 {} 0 R >>",
                              first + 2)},
      {first + 2,
       xref::testing::StreamBody("", font::testing::TrueTypeBytes(
                                         3, font::testing::CmapTable(3, 1, map), 1000, 500, box))},
  };
}

std::vector<geom::Matrix> GlyphMatrices(const display::List& l) {
  std::vector<geom::Matrix> out;
  for (const display::Item& it : l.items) {
    // The text field indexes the list's matrices, and is read for glyph items only.
    if (it.kind == display::Kind::kGlyph) out.push_back(l.matrices[it.text]);
  }
  return out;
}

}  // namespace tavry::pdfrender::interp::testing
