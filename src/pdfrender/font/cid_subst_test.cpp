#include "pdfrender/font/cid_subst.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/predefined.h"
#include "pdfrender/font/subst/face.h"
#include "pdfrender/font/sysfont/sysfont_test_util.h"

namespace tavry::pdfrender::font {
namespace {

namespace fs = std::filesystem;
using testing::MakeFontFile;

// Links the installed CJK faces the tests use into a tree of their own, so that the scan sees
// those and nothing else of the machine.
class CJKFaces : public ::testing::Test {
 protected:
  CJKFaces() : tree_("cjk") {
    const std::pair<const char*, const char*> files[] = {
        {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "ja/ipag.ttf"},
        {"/usr/share/fonts/truetype/arphic/uming.ttc", "zh/uming.ttc"},
        {"/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf", "ko/UnDotum.ttf"},
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "noto/NotoSansCJK.ttc"},
    };
    for (auto [from, to] : files) {
      if (!fs::exists(from)) {
        missing_ = from;
        return;
      }
      fs::create_directories((tree_.root() / to).parent_path());
      fs::create_symlink(from, tree_.root() / to);
    }
    fonts_ = sysfont::Scan({tree_.Path("ja"), tree_.Path("zh"), tree_.Path("ko")});
    noto_ = sysfont::Scan({tree_.Path("noto")});
    ipa_ = sysfont::Scan({tree_.Path("ja")});
    empty_ = sysfont::Scan({});
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not installed";
  }

  // A Type0 font of `cmap` whose descendant names `base` in `ordering` and embeds nothing.
  std::shared_ptr<const Font> Load(const sysfont::Fonts* fonts, const std::string& cmap,
                                   const std::string& ordering, const std::string& base,
                                   const std::string& extra = "") {
    f_ = MakeFontFile("<< /Subtype /Type0 /BaseFont /" + base + " /Encoding /" + cmap +
                          " /DescendantFonts [4 0 R] >>",
                      {{4, "<< /Subtype /CIDFontType0 /BaseFont /" + base +
                               " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                               ") /Supplement 0 >> /FontDescriptor 5 0 R " + extra + " >>"},
                       {5, "<< /Flags 4 >>"}});
    Cache cache;
    cache.sys = [fonts] { return fonts; };
    auto font = cache.Get(*f_.file, f_.FontRef());
    EXPECT_TRUE(font.ok());
    return font.ok() ? *font : nullptr;
  }

  sysfont::testing::FontTree tree_;
  std::string missing_;
  std::unique_ptr<sysfont::Fonts> fonts_, noto_, ipa_, empty_;
  testing::FontFile f_;
};

TEST_F(CJKFaces, InstalledFacesByCollection) {
  struct Case {
    std::string cmap, ordering, base;
    uint32_t code;  // a UCS-2 code of the CMap
    std::string face;
  } cases[] = {
      {"UniJIS-UCS2-H", "Japan1", "MS-Gothic", 0x3042, "IPAGothic"},
      {"UniGB-UCS2-H", "GB1", "SimSun", 0x4E2D, "AR PL UMing CN Light"},
      // The TW face is a later member of the same collection, parsed at its own offset.
      {"UniCNS-UCS2-H", "CNS1", "MingLiU", 0x4E2D, "AR PL UMing TW Light"},
      {"UniKS-UCS2-H", "Korea1", "Batang", 0xD55C, "UnDotum"},
  };
  for (const Case& c : cases) {
    auto font = Load(fonts_.get(), c.cmap, c.ordering, c.base);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->cid_sub, nullptr) << c.base;
    EXPECT_FALSE(font->err) << c.base;
    ASSERT_EQ(font->warnings.size(), 1u);
    EXPECT_EQ(font->warnings[0],
              "font " + c.base + " not embedded: drawn with installed " + c.face);
    const std::string code = {static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xFF)};
    auto [n, len] = font->Next(code);
    auto [gid, drawable] = font->Glyph(n);
    ASSERT_TRUE(drawable) << c.base;
    EXPECT_EQ(gid, font->cid_sub->uni->Lookup(static_cast<int32_t>(c.code))) << c.base;
    EXPECT_GT(gid, 0);
    EXPECT_FALSE(font->Outline(gid).pts.empty()) << c.base;
    EXPECT_EQ(font->Unicode(n), std::u32string(1, static_cast<char32_t>(c.code)));
  }
}

TEST_F(CJKFaces, WithoutAnInstalledFaceTheBuiltInFaceDraws) {
  auto font = Load(empty_.get(), "UniJIS-UCS2-H", "Japan1", "MS-Mincho");
  ASSERT_NE(font->cid_sub, nullptr);
  ASSERT_EQ(font->warnings.size(), 1u);
  EXPECT_EQ(font->warnings[0], "font MS-Mincho not embedded: drawn with Vodadi Sans");
  // Japan1 draws U+005C with the glyph of U+002F.
  const truetype::Font* sans = subst::TrueTypeFace(subst::kSans);
  EXPECT_EQ(font->GID(0x5C), sans->Find(3, 1)->Lookup(0x2F));
  // An ordering outside the four consults no installed face.
  auto identity = Load(fonts_.get(), "Identity-H", "Identity", "MS-Gothic");
  EXPECT_EQ(identity->cid_sub->res.sys, nullptr);
}

TEST_F(CJKFaces, VerticalFormsAndTheJapan1Transforms) {
  // CID 7889 is a vertical punctuation CID of Japan1; Identity-V codes are CIDs.
  const std::string cid7889 = "\x1e\xd1";
  auto plain = Load(empty_.get(), "Identity-V", "Japan1", "MS-Mincho");
  ASSERT_TRUE(plain->Vertical());
  auto [code, n] = plain->Next(cid7889);
  auto [m, has] = plain->GlyphMatrix(code);
  ASSERT_TRUE(has);
  EXPECT_EQ(m, (geom::Matrix{0, -126.0f / 127, 1, 0, 17.0f / 127, 1}));
  // Noto has a vertical form for it in GSUB: that glyph, no transform.
  auto noto = Load(noto_.get(), "Identity-V", "Japan1", "MS-Mincho");
  ASSERT_NE(noto->cid_sub, nullptr);
  ASSERT_TRUE(noto->cid_sub->gsub);
  const uint32_t u = CidUnicode(7889, "Japan1");
  const int64_t horizontal = noto->cid_sub->uni->Lookup(static_cast<int32_t>(u));
  EXPECT_NE(noto->GID(code), horizontal);
  EXPECT_FALSE(noto->GlyphMatrix(code).second);
  // U+2502 keeps its horizontal glyph in vertical writing.
  uint32_t bar = 1;
  while (bar < 20000 && CidUnicode(bar, "Japan1") != 0x2502) ++bar;
  ASSERT_LT(bar, 20000u);
  EXPECT_EQ(noto->GID(bar), noto->cid_sub->uni->Lookup(0x2502));
}

// The vertical CIDs of Japan1 stand for presentation forms (U+FE41 for CID 7911) that IPA's
// faces lack: their horizontal characters are drawn, turned by the face or the transform.
TEST_F(CJKFaces, VerticalPresentationFormsFallBackToTheirCharacters) {
  auto ipa = Load(ipa_.get(), "Identity-V", "Japan1", "MS-Mincho");
  ASSERT_NE(ipa->cid_sub, nullptr);
  ASSERT_EQ(ipa->cid_sub->res.family, "IPAGothic");
  ASSERT_EQ(CidUnicode(7911, "Japan1"), 0xFE41u);
  ASSERT_EQ(ipa->cid_sub->uni->Lookup(0xFE41), 0) << "the face has the form after all";
  const int64_t bracket = ipa->cid_sub->uni->Lookup(0x300C);
  ASSERT_GT(bracket, 0);
  const int64_t g = ipa->GID(7911);
  const bool turned_by_face =
      ipa->cid_sub->gsub && g == ipa->cid_sub->gsub->Vertical(static_cast<uint16_t>(bracket));
  EXPECT_TRUE(g == bracket || turned_by_face) << g;
  if (!turned_by_face) {
    EXPECT_EQ(ipa->GlyphMatrix(7911).first, (geom::Matrix{0, -126.0f / 127, 1, 0, 17.0f / 127, 1}));
  }
  EXPECT_FALSE(ipa->Outline(g).pts.empty());
}

TEST_F(CJKFaces, HorizontalGlyphsFitTheWidths) {
  // "SimHei" is drawn with an installed face whose name it does not begin with: fitted.
  auto font = Load(fonts_.get(), "UniGB-UCS2-H", "GB1", "SimHei", "/W [1 65535 500]");
  ASSERT_NE(font->cid_sub, nullptr);
  ASSERT_TRUE(font->cid_sub->spacing);
  auto [m, fitted] = font->GlyphMatrix(0x4E2D);
  EXPECT_TRUE(fitted);
  EXPECT_NEAR(m.a, 0.5, 0.01);  // a full-width glyph squeezed into half an em
}

TEST(Japan1, TransformTable) {
  int count = 0;
  for (int cid = 0; cid < 9000; ++cid) count += Japan1Transform(cid).has_value();
  EXPECT_EQ(count, 154);
  EXPECT_EQ(*Japan1Transform(8819), (std::array<uint8_t, 6>{0, 129, 127, 0, 218, 108}));
  EXPECT_FLOAT_EQ(Japan1Value(127), 1);
  EXPECT_FLOAT_EQ(Japan1Value(129), -126.0f / 127);
  EXPECT_FLOAT_EQ(Japan1Value(218), -37.0f / 127);
}

}  // namespace
}  // namespace tavry::pdfrender::font
