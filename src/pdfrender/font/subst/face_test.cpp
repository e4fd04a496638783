/*
 * Checks the built-in faces against a text table of standard widths and against facts about their
 * own tables. ReadWidths turns the table into a map that the two width tests look glyphs up in,
 * one through the TrueType cmap and one through CFF glyph names. The other tests cover glyph names
 * and italic angles, one load shared by several threads, and the style table.
 */
#include "pdfrender/font/subst/face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdfrender/font/agl/agl.h"
#include "pdfrender/font/encoding/encoding.h"

namespace tavry::pdfrender::font::subst {
namespace {

// Font name -> glyph name -> width, from the table made of Adobe's AFM files.
using Widths = std::map<std::string, std::map<std::string, int>>;

// The path is relative, so the tests depend on their working directory. A file that can't be
// opened yields an empty map, which the size check in the first test reports.
Widths ReadWidths() {
  Widths out;
  std::ifstream in("../../data/core14-widths.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string font, name;
    int code = 0, width = 0;
    fields >> font >> code >> name >> width;
    out[font][name] = width;
  }
  return out;
}

// Indexed by Face, so the order must follow faces 0 to 11: sans, mono, serif, each as regular,
// bold, bold italic, italic.
const char* const kAfmOf[12] = {"Helvetica",           "Helvetica-Bold",   "Helvetica-BoldOblique",
                                "Helvetica-Oblique",   "Courier",          "Courier-Bold",
                                "Courier-BoldOblique", "Courier-Oblique",  "Times-Roman",
                                "Times-Bold",          "Times-BoldItalic", "Times-Italic"};

TEST(BuiltinFace, TrueTypeWidthsEqualTheStandardFontsOverStandardAndWinAnsi) {
  Widths widths = ReadWidths();
  ASSERT_EQ(widths.size(), 14u) << "core14-widths.txt not found or incomplete";
  for (Face face = 0; face < 12; ++face) {
    const truetype::Font* f = TrueTypeFace(face);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->units_per_em, 2048);
    // Platform 3, encoding 1 is the Windows Unicode cmap; 0, 3 is the Unicode platform's BMP one.
    const truetype::Cmap* cmap = f->Find(3, 1);
    ASSERT_NE(cmap, nullptr);
    ASSERT_NE(f->Find(0, 3), nullptr);
    const auto& afm = widths[kAfmOf[face]];
    int checked = 0;
    for (const encoding::Encoding* enc :
         {&encoding::kStandardEncoding, &encoding::kWinAnsiEncoding}) {
      for (std::string_view name : *enc) {
        auto w = afm.find(std::string(name));
        // Encoding slots without a glyph name and names the width table lacks are skipped; the
        // count after the loops makes sure that enough glyphs were really compared.
        if (name.empty() || w == afm.end()) continue;
        int64_t g = cmap->Lookup(static_cast<int32_t>(agl::PSUnicode(name)));
        ASSERT_NE(g, 0) << kAfmOf[face] << " lacks " << name;
        // Advances are in 2048ths of an em and the table in 1000ths: 1229 × 1000 / 2048 is 600.1,
        // which rounds to 600.
        EXPECT_EQ(std::lround(f->Advance(static_cast<int>(g)) * 1000.0 / 2048), w->second)
            << kAfmOf[face] << " " << name;
        ++checked;
      }
    }
    EXPECT_GT(checked, 350);
  }
}

TEST(BuiltinFace, TrueTypeFacesHaveGlyphNamesAndTheItalicAngles) {
  for (Face face = 0; face < 12; ++face) {
    const truetype::Font* f = TrueTypeFace(face);
    EXPECT_GE(f->num_glyphs, 1500);
    EXPECT_EQ(f->GlyphName(*f->NameToGlyph("Aacute")), "Aacute");
    std::optional<truetype::Bytes> post = f->Table("post");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->U32(0), 0x00020000u) << "post version";
    // The angle is a signed 16.16 number at offset 4 of the table, negative for a lean to the
    // right: 0xFFF40000 is -12.
    double angle = static_cast<int32_t>(post->U32(4)) / 65536.0;
    double want = !IsItalic(face) ? 0 : face >= 8 ? -16.333 : -12;
    EXPECT_NEAR(angle, want, 0.001) << Installed(face).installed;
  }
}

TEST(BuiltinFace, SymbolAndDingbatsCarryTheStandardNamesAndWidths) {
  Widths widths = ReadWidths();
  for (auto [face, afm_name] :
       {std::pair{kSymbolFace, "Symbol"}, {kDingbatsFace, "ZapfDingbats"}}) {
    const cff::Font* f = CffFace(face);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TrueTypeFace(face), nullptr);
    const auto& afm = widths[afm_name];
    ASSERT_GT(afm.size(), 180u);
    for (const auto& [name, width] : afm) {
      std::optional<int> g = f->GlyphByName(name);
      ASSERT_TRUE(g) << afm_name << " lacks " << name;
      EXPECT_EQ(f->Outline(*g).width, width) << afm_name << " " << name;
    }
  }
  // The built-in encoding of the program is the standard font's.
  const cff::Font* symbol = CffFace(kSymbolFace);
  EXPECT_EQ(symbol->GlyphName(symbol->Encoding()['a']), "alpha");
  EXPECT_FALSE(symbol->Outline(*symbol->GlyphByName("alpha")).path.pts.empty());
  const cff::Font* dingbats = CffFace(kDingbatsFace);
  EXPECT_EQ(dingbats->GlyphName(dingbats->Encoding()[0x21]), "a1");
}

TEST(BuiltinFace, ConcurrentFirstUsesShareOneLoad) {
  std::vector<std::thread> threads;
  std::vector<const truetype::Font*> seen(8);
  for (int i = 0; i < 8; ++i) {
    // Each thread writes its own element of a vector that is never resized, so no lock is needed;
    // the joins come before the reads.
    threads.emplace_back([&, i] { seen[i] = TrueTypeFace(kSerif + 2); });
  }
  for (auto& t : threads) t.join();
  for (const truetype::Font* f : seen) EXPECT_EQ(f, seen[0]);
  // The length is given because the signature contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(FaceData(kSerif + 2).substr(0, 4), std::string_view("\0\1\0\0", 4));
}

TEST(BuiltinFace, TableNamesAndStyles) {
  EXPECT_EQ(Installed(2).installed, "Arial Bold Italic");
  EXPECT_EQ(Installed(kDingbatsFace).family, "QUIRNALT Dingbats");
  // Face 9 is the bold serif and face 7 the italic mono.
  EXPECT_TRUE(IsBold(9) && !IsItalic(9));
  EXPECT_TRUE(IsItalic(7) && !IsBold(7));
  EXPECT_FALSE(IsBold(kSymbolFace) || IsItalic(kSymbolFace));
}

}  // namespace
}  // namespace tavry::pdfrender::font::subst
