// Small made pages, each of a kind that once drew wrong (or not at all), drawn through the SVG and
// rsvg-convert against mutool and pdftoppm: fonts whose tables we read otherwise than the peers,
// masks, CMYK JPEGs and tiling patterns. Each page also says whether it drew all of itself.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/truetype/sfnt_test_util.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/peer_draw_test_util.h"

namespace tavry::pdfrender {
namespace {

using testing::MadePage;
using xref::testing::StreamBody;

// A simple TrueType font (object 5, descriptor 6, program 7) whose one glyph, a 600-unit square,
// stands for the letter A in the given 'cmap' table only.
std::vector<std::string> SquareFont(const std::vector<uint8_t>& cmap, int flags) {
  using font::testing::Point;
  const std::vector<uint8_t> square =
      font::testing::SimpleGlyph({{{50, 0}, {50, 600}, {650, 600}, {650, 0}}}, 50);
  return {
      "<< /Type /Font /Subtype /TrueType /BaseFont /Square /FirstChar 65 /LastChar 65 "
      "/Widths [700] /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Square /Flags " + std::to_string(flags) +
          " /FontBBox [0 0 700 600] /ItalicAngle 0 /Ascent 600 /Descent 0 /CapHeight 600 "
          "/StemV 80 /FontFile2 7 0 R >>",
      StreamBody("", font::testing::TrueTypeBytes(2, cmap, 1000, 700, square))};
}

// A 16 × 16 picture (object 5) of one CMYK ink colour, as a JPEG with Adobe's marker.
std::string CmykJpeg(const std::vector<uint8_t>& inks, bool ycck) {
  std::vector<uint8_t> samples;
  for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), inks.begin(), inks.end());
  return StreamBody(
      "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceCMYK "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      image::testing::EncodeJpeg(samples, 16, 16, 4, ycck));
}

// A 32 × 32 disc as a 1-bit image mask with the given keys: 1 inside the disc.
std::string DiscMask(const std::string& mask_keys) {
  std::string rows;
  for (int y = 0; y < 32; ++y) {
    uint32_t bits = 0;
    for (int x = 0; x < 32; ++x) {
      const double dx = x - 15.5, dy = y - 15.5;
      bits = bits << 1 | (dx * dx + dy * dy < 14 * 14 ? 1 : 0);
    }
    for (int k = 3; k >= 0; --k) rows += static_cast<char>(bits >> (8 * k));
  }
  return StreamBody(
      "/Type /XObject /Subtype /Image /Width 32 /Height 32 /ImageMask true /BitsPerComponent 1 " +
          mask_keys,
      rows);
}

// A 4 × 4 red picture (object 5) cut by a 32 × 32 disc mask (object 6) with the given keys.
std::vector<std::string> MaskedDisc(const std::string& mask_keys) {
  std::string red;
  for (int i = 0; i < 16; ++i) red += std::string("\xFF\x00\x00", 3);
  return {StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Mask 6 0 R",
                     red),
          DiscMask(mask_keys)};
}

// A CID-keyed CFF made by hand: glyphs 1 to 3 (a square, a triangle, a bar, 600 units wide)
// with CIDs 5, 1 and 9, a top FontMatrix of [1 0 0 1 0 0] and its one Font DICT's of
// [0.001 0 0 0.001 0 0], as CIDFontType0 (object 5) over Identity-H. `unit_font_dict` turns it
// round: the top matrix left at its default of 1/1000 (underline entries of the same length
// take its place) and the Font DICT's [1 0 0 1 0 0].
std::vector<std::string> HandMadeCidFont(bool unit_font_dict) {
  std::string hex =
      "010004040001040000000100000008546573744349440001040000000100000031f81bf81c8b0c1e1d000000"
      "7a0f1d000000810c251d00000086111d000000cb0c241d000000040c228c8b8b8c8b8b0c0700030400000001"
      "000000060000000e0000001541646f62654964656e7469747954657374434944000000000500010009000000"
      "0000000404000000010000000400000013000000210000002ff8ec0ef8ecef8b15f82406f8ec07fc24060ef8"
      "ecef8b15f8248bfb5cf8ec050ef8ecf78e8b15ef06f9500727060e00010400000001000000181e1c3f8b8b1e"
      "1c3f8b8b0c071d000000001d000000ed12";
  if (unit_font_dict) {
    const auto swap = [&](std::string_view from, std::string_view to) {
      hex.replace(hex.find(from), from.size(), to);
    };
    swap("8c8b8b8c8b8b0c07", "1cff9c0c03bd0c04");
    swap("1e1c3f8b8b1e1c3f8b8b0c07", "1d000000018b8b8c8b8b0c07");
  }
  std::string cff;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    cff += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return {
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestCID /Encoding /Identity-H "
      "/DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestCID /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 600 >>",
      "<< /Type /FontDescriptor /FontName /TestCID /Flags 4 /FontBBox [0 -200 1000 800] "
      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 8 0 R >>",
      StreamBody("/Subtype /CIDFontType0C", cff)};
}

// An OpenType font of name-keyed CFF outlines (URW's C059, from fonts-urw-base35) under a
// CIDFontType0 (object 5) whose CIDToGIDMap sends CIDs 1 to 3 to glyphs 40, 60 and 80: such a
// program has no CIDs of its own, so the map picks the glyphs. Nothing when the font is absent.
std::vector<std::string> MappedOpenTypeFont() {
  const std::string otf = testing::ReadFile(
      std::filesystem::path("/usr/share/fonts/opentype/urw-base35/C059-Bold.otf"));
  if (otf.empty()) return {};
  return {
      "<< /Type /Font /Subtype /Type0 /BaseFont /C059 /Encoding /Identity-H "
      "/DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /C059 /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 700 "
      "/CIDToGIDMap 9 0 R >>",
      "<< /Type /FontDescriptor /FontName /C059 /Flags 4 /FontBBox [0 -300 1000 900] "
      "/ItalicAngle 0 /Ascent 900 /Descent -300 /CapHeight 700 /StemV 80 /FontFile3 8 0 R >>",
      StreamBody("/Subtype /OpenType", otf),
      StreamBody("", std::string("\0\0\0\x28\0\x3C\0\x50", 8))};
}

TEST(MadePagesOracle, PagesDrawAsThePeersDrawThem) {
  if (!testing::HavePeers()) GTEST_SKIP() << "a peer rasteriser is missing";
  const std::string text = "0 0 1 rg BT /F 120 Tf 20 40 Td (A) Tj ET";
  const std::string fonts = "<< /Font << /F 5 0 R >> >>";
  const std::string image = "<< /XObject << /Im 5 0 R >> >>";
  const std::string draw_image = "0 0 1 rg 0 0 200 200 re f q 160 0 0 160 20 20 cm /Im Do Q";
  const std::string draw_stencil =
      "0 0 1 rg 0 0 200 200 re f 1 0 0 rg q 160 0 0 160 20 20 cm /Im Do Q";
  // An 80 × 80 checkerboard of 20-pixel squares inline, in hexadecimal, drawn on the left and
  // again, the same data decoded [1 0], on the right: the second is no copy of the first.
  std::string checkerboard;
  for (int y = 0; y < 80; ++y) {
    for (int byte = 0; byte < 10; ++byte) {
      int v = 0;
      for (int x = 8 * byte; x < 8 * byte + 8; ++x) v = v << 1 | (x / 20 + y / 20) % 2;
      checkerboard += fmt::format("{:02X}", v);
    }
  }
  const std::string draw_inline_stencils = fmt::format(
      "0 0 1 rg 0 0 200 200 re f 1 0 0 rg q 80 0 0 80 10 60 cm BI /W 80 /H 80 /IM true /BPC 1 "
      "/F /AHx ID {0}> EI Q q 80 0 0 80 110 60 cm BI /W 80 /H 80 /IM true /BPC 1 /F /AHx "
      "/D [1 0] ID {0}> EI Q",
      checkerboard);
  const std::vector<std::string> mapped_otf = MappedOpenTypeFont();
  struct Case {
    const char* name;
    std::string pdf;
    double bar = 0.97;
  } cases[] = {
      {"TrueType with only a Unicode-platform table",
       MadePage(fonts, text, SquareFont(font::testing::CmapTable(0, 3, {{0x41, 1}}), 32))},
      {"symbolic TrueType with its codes at U+F000 in (3,1)",
       MadePage(fonts, text, SquareFont(font::testing::CmapTable(3, 1, {{0xF041, 1}}), 4))},
      {"a CID font whose top matrix is not 1/1000",
       MadePage(fonts, "BT /F 40 Tf 20 60 Td <000100050009> Tj ET", HandMadeCidFont(false))},
      {"... nor its Font DICT's",
       MadePage(fonts, "BT /F 40 Tf 20 60 Td <000100050009> Tj ET", HandMadeCidFont(true))},
      // Inks whose sRGB the peers agree on (they convert saturated CMYK differently).
      {"CMYK JPEG", MadePage(image, draw_image, {CmykJpeg({0, 0, 255, 0}, false)})},
      {"CMYK JPEG stored as YCCK", MadePage(image, draw_image, {CmykJpeg({0, 0, 255, 0}, true)})},
      // rsvg-convert smooths the enlarged picture, which softens the disc's edge a little.
      {"a Mask finer than its image", MadePage(image, draw_image, MaskedDisc("")), 0.93},
      // A function-based shading, its picture interpolated where the function is smooth.
      {"a function-based shading in CMYK",
       MadePage("<< /Shading << /S 5 0 R >> >>", "/S sh",
                {"<< /ShadingType 1 /ColorSpace /DeviceCMYK /Domain [0 1 0 1] /Matrix [200 0 0 "
                 "200 0 0] /Function 6 0 R >>",
                 StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                            "{ 2 copy mul 0.5 gt { pop pop 0 0.8 0.6 0 } { 0.3 mul exch 720 mul "
                            "sin 0.25 mul 0.25 add 0 0 } ifelse }")})},
      {"... painting where it is 1", MadePage(image, draw_image, MaskedDisc("/Decode [1 0]")),
       0.93},
      // Drawn as a stencil in the fill colour, where the samples are 0 and then where they are 1.
      {"a stencil mask", MadePage(image, draw_stencil, {DiscMask("")}), 0.93},
      {"a stencil mask decoded [1 0]", MadePage(image, draw_stencil, {DiscMask("/Decode [1 0]")}),
       0.93},
      {"... inline, twice the same data", MadePage("<< >>", draw_inline_stencils), 0.93},
      // The four corners of a 2 × 2 sample table, blended: yellow at the top right. The peers
      // blend and convert the inks each their own way.
      {"a function-based CMYK shading over a 2 × 2 sampled function",
       MadePage("<< /Shading << /S 5 0 R >> >>", "/S sh",
                {"<< /ShadingType 1 /ColorSpace /DeviceCMYK /Domain [0 1 0 1] /Matrix [200 0 0 "
                 "200 0 0] /Function 6 0 R >>",
                 StreamBody("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] "
                            "/Size [2 2] /BitsPerSample 8",
                            std::string("\xFF\0\0\0\0\xFF\0\0\0\0\0\0\0\0\xFF\0", 16))}),
       0.9},
      // Circles apart have no SVG gradient: each picture covers only what its clip shows, one
      // shading drawn under two clips twice.
      {"radial shadings of circles apart, each under a small clip",
       MadePage("<< /Shading << /A 5 0 R /B 6 0 R >> >>",
                "q 10 10 80 80 re W n /A sh Q q 110 10 80 80 re W n /B sh Q "
                "q 10 110 80 80 re W n /A sh Q q 120 120 60 60 re W n /B sh Q",
                {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [30 30 5 60 70 40] /Extend "
                 "[true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.2] /C1 "
                 "[0.1 0.2 0.7] /N 1 >> >>",
                 "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [130 40 10 170 160 30] "
                 "/Extend [true false] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.9 0.2 "
                 "0.3] /C1 [0.2 0.8 0.3] /N 1 >> >>"})},
      {"a name-keyed OpenType font under a CIDFontType0 with a CIDToGIDMap",
       mapped_otf.empty()
           ? std::string()
           : MadePage(fonts, "BT /F 60 Tf 10 60 Td <000100020003> Tj ET", mapped_otf)},
  };
  for (const Case& c : cases) {
    if (c.pdf.empty()) continue;  // its font is not installed
    auto d = testing::DrawWithPeers(c.pdf);
    ASSERT_TRUE(d) << c.name;
    std::printf("%s: %.4f with mutool, %.4f with pdftoppm, peers %.4f\n", c.name, d->with_mutool,
                d->with_poppler, d->peers);
    EXPECT_TRUE(d->page.complete) << c.name;
    // Where the peers differ (they convert CMYK each their own way), one of them is the bar.
    EXPECT_GE(std::max(d->with_mutool, d->with_poppler), c.bar) << c.name;
    if (d->peers >= c.bar) {
      EXPECT_GE(d->with_mutool, c.bar) << c.name;
      EXPECT_GE(d->with_poppler, c.bar) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender
