/*
 * Builds the PDF, stream, cmap and TrueType bytes that the font tests load. MakeFontFile assembles
 * the objects into a file and opens it, and LoadOrDie takes object 3 from it through a fresh
 * Cache, so two calls never share a Font.
 */
#include "pdfrender/font/font_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pdfrender/font/truetype/sfnt_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::font::testing {

FontFile MakeFontFile(const std::string& font_dict, const std::map<uint32_t, std::string>& extra) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  b.Obj(3, font_dict);
  for (const auto& [num, body] : extra) b.Obj(num, body);
  FontFile out;
  out.bytes = b.WithTable("/Root 1 0 R");
  auto opened = xref::File::Open(out.bytes);
  if (!opened.ok()) throw std::runtime_error(opened.error().Text());
  out.file = std::move(opened).value();
  return out;
}

std::string Stream(const std::string& keys, const std::string& data) {
  return xref::testing::StreamBody(keys, data);
}

std::vector<uint8_t> CmapTable(int platform, int encoding,
                               std::vector<std::pair<uint16_t, uint16_t>> map) {
  // One segment per code in ascending order, then the closing 0xFFFF segment.
  std::sort(map.begin(), map.end());
  size_t segs = map.size() + 1;
  Be sub;
  // The length is 14 header bytes, 2 padding bytes and four 2-byte arrays: one mapping makes two
  // segments and 16 + 8 * 2 = 32 bytes.
  sub.U16(4).U16(static_cast<uint32_t>(16 + 8 * segs)).U16(0).U16(static_cast<uint32_t>(2 * segs));
  sub.U16(0).U16(0).U16(0);
  for (const auto& [code, g] : map) sub.U16(code);
  sub.U16(0xFFFF).U16(0);
  for (const auto& [code, g] : map) sub.U16(code);
  sub.U16(0xFFFF);
  // The delta is added to the code modulo 65536: for code 0x41 and glyph 2 it is 0xFFC1, and 0x41
  // + 0xFFC1 wraps to 2. The closing segment's delta of 1 likewise turns 0xFFFF into glyph 0.
  for (const auto& [code, g] : map) sub.U16((g - code) & 0xFFFF);
  sub.U16(1);
  for (size_t i = 0; i < segs; ++i) sub.U16(0);
  Be table;
  table.U16(0).U16(1).U16(platform).U16(encoding).U32(12).Raw(sub.b);
  return table.b;
}

std::string TrueTypeBytes(int glyphs, const std::vector<uint8_t>& cmap, int units_per_em,
                          int advance, std::vector<uint8_t> glyph1) {
  SfntSpec spec;
  spec.glyphs.assign(glyphs, {});
  if (glyphs > 1) spec.glyphs[1] = std::move(glyph1);
  spec.units_per_em = units_per_em;
  spec.metrics.assign(glyphs, {advance, 0});
  spec.cmap = cmap;
  std::vector<uint8_t> bytes = BuildSfnt(spec);
  return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<const Font> LoadOrDie(const FontFile& f) {
  Cache cache;
  auto font = cache.Get(*f.file, f.FontRef());
  if (!font.ok()) {
    ADD_FAILURE() << font.error().Text();
    // ADD_FAILURE does not stop the test, so an empty Font is returned to keep the caller from
    // dereferencing null.
    return std::make_shared<Font>();
  }
  return *font;
}

}  // namespace tavry::pdfrender::font::testing
