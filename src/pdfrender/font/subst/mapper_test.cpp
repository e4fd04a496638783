/*
 * Checks the face mapper from the outside: Find for fonts in general, FindCJK for CJK requests,
 * and the name helpers both can be fed through. The Find cases form a table that pairs arguments
 * with the whole expected Result, so a change in any one field shows up. The CJK tests run against
 * a small tree of made-up fonts written and scanned by the fixture, so their answers do not depend
 * on what the machine has installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/font/subst/names.h"
#include "pdfrender/font/subst/subst.h"
#include "pdfrender/font/sysfont/sysfont_test_util.h"

namespace tavry::pdfrender::font::subst {
namespace {

using sysfont::testing::NamedFont;
using sysfont::testing::Os2;

// Find heeds the weight and angle arguments of an unknown font only with this flag: the Verdana
// rows get 700 and -12 back with it, 400 and 0 without.
constexpr int kFull = kCompleteMetrics;

TEST(Mapper, BuiltinCases) {
  // The fields from name to angle are Find's arguments in order; the rest is the expected Result.
  struct Case {
    const char* name;
    bool true_type;
    int flags, weight, angle;
    Face face;
    std::string family;
    int want_weight, want_angle;
    bool generic;
    int standard;
  };
  // A weight of 0 means nothing is left to synthesize, as the chosen face is already bold or none
  // was asked for. The serif fallback expects 560 for a request of 700, four fifths of it, while
  // the sans one keeps 700. Symbol in a TrueType font reaches face 12 only with the symbolic flag.
  const Case cases[] = {
      {"Arial,Bold", false, 0, 0, 0, 1, "Arial Bold", 0, 0, false, -1},
      {"Arial-BoldMT", true, 0, 0, 0, 1, "Arial Bold", 0, 0, false, -1},
      {"ABCDEF+Arial-BoldMT", false, 0, 0, 0, 1, "Arial Bold", 0, 0, false, -1},
      {"TimesNewRoman,Italic", true, 0, 0, 0, 11, "Times New Roman Italic", 0, 0, false, -1},
      {"Helvetica", false, kBoldStyle | kFull, 700, 0, 0, "Arial", 0, 0, false, -1},
      {"Symbol", false, 0, 0, 0, 12, "Vodadi Symbol", 0, 0, false, 12},
      {"ZapfDingbats", true, 0, 0, 0, 13, "Vodadi Dingbats", 0, 0, false, 13},
      {"Symbol", true, kSymbolicFlag, 0, 0, 12, "Vodadi Symbol", 0, 0, false, 12},
      {"Symbol", true, 0, 0, 0, 0, "Vodadi Sans", 400, 0, true, -1},
      {"Verdana", false, kFull, 700, -12, 0, "Vodadi Sans", 700, -12, true, -1},
      {"Verdana", false, kFull | kSerifFlag, 700, -12, 8, "Vodadi Serif", 560, -12, true, -1},
      {"Verdana", false, 0, 700, -12, 0, "Vodadi Sans", 400, 0, true, -1},
      {"Unknown", false, kFixedPitch, 0, 0, 4, "Courier New", 0, 0, false, -1},
      {"Arial,Bold,Italic", false, 0, 0, 0, 2, "Arial Bold Italic", 0, 0, false, -1},
      {"Times-BoldCondensed", false, 0, 0, 0, 0, "Vodadi Sans", 400, 0, true, -1},
      {"Courier New,Italic", false, 0, 0, 0, 7, "Courier New Italic", 0, 0, false, -1},
      {"Arial Black", false, 0, 0, 0, 0, "Vodadi Sans", 400, 0, true, -1},
      {"Helvetica-Narrow", false, 0, 0, 0, 0, "Vodadi Sans", 400, 0, true, -1},
      // An italic request of a face that is not italic still needs its slant.
      {"Georgia-Italic", false, kFull, 400, 0, 0, "Vodadi Sans", 400, 0, true, -1},
      {"Arial,Italic", false, kFull | kItalicFlag, 700, -20, 3, "Arial Italic", 700, 0, false, -1},
      {"Courier,Bold,Bold", false, 0, 0, 0, 5, "Courier New Bold", 900, 0, false, -1},
  };
  for (const Case& c : cases) {
    Result r = Find(c.name, c.true_type, c.flags, c.weight, c.angle);
    // Names the row in a failure message. Rows that share a name, such as Verdana, have to be told
    // apart by the values printed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.face, c.face);
    EXPECT_EQ(r.family, c.family);
    EXPECT_EQ(r.weight, c.want_weight);
    EXPECT_EQ(r.italic_angle, c.want_angle);
    EXPECT_EQ(r.generic, c.generic);
    EXPECT_EQ(r.standard, c.standard);
    EXPECT_EQ(r.Symbolic(), c.standard >= 0);
    EXPECT_EQ(r.sys, nullptr);
  }
}

TEST(Mapper, NamesAndAliases) {
  // Lower-cased, this is the "ArialMT" alias with index 4, and entry 4 of the standard names is
  // Helvetica.
  EXPECT_EQ(StandardName("arialmt").first, "Helvetica");
  EXPECT_EQ(StandardName("TIMESNEWROMANPS-BOLDITALICMT").first, "Times-BoldItalic");
  EXPECT_EQ(StandardName("Verdana"), std::make_pair(std::string("Verdana"), false));
  EXPECT_EQ(RemoveSubsetPrefix("ABCDEF+Foo"), "Foo");
  // One small letter among the first six means there is no tag, so the name stays whole.
  EXPECT_EQ(RemoveSubsetPrefix("ABCDEf+Foo"), "ABCDEf+Foo");
  EXPECT_EQ(RemoveSubsetPrefix("ABCDEF+"), "");
  EXPECT_EQ(RemoveSubsetPrefix("ABCDE+F"), "ABCDE+F");
  EXPECT_EQ(Normalize("Arial Bold-Italic,MT"), "arialbolditalicmt");
  EXPECT_EQ(Normalize("Foo+Bar"), "foo");
  // A '+' in first place is kept, since cutting there would leave an empty name.
  EXPECT_EQ(Normalize("+Foo"), "+foo");
}

// No font here carries a Big5 bit, which the MingLiU request below relies on.
class CJKMapper : public ::testing::Test {
 protected:
  // Bits of the code page range in a font's OS/2 table, by which a face declares the charsets it
  // covers.
  static constexpr uint32_t kJIS = 1u << 17, kGB = 1u << 18, kWansung = 1u << 19;
  CJKMapper() : tree_("mapper") {
    tree_.Write("ja/ipap.ttf", NamedFont("IPAPMincho", "Regular", Os2(96, kJIS)));
    tree_.Write("ja/ipag.ttf", NamedFont("IPAGothic", "Regular", Os2(96, kJIS)));
    tree_.Write("ko/serif.ttf", NamedFont("Korean Serif", "Bold", Os2(96, kWansung)));
    tree_.Write("ko/sans.ttf", NamedFont("Korean Sans", "Regular", Os2(96, kWansung)));
    tree_.Write("zh/x.ttf", NamedFont("Chinese X", "Regular", Os2(96, kGB)));
    // The scan has to follow the writes, since it finds only files that already exist.
    fonts_ = sysfont::Scan({tree_.Path("ja"), tree_.Path("ko"), tree_.Path("zh")});
  }
  // Declared before fonts_ and so destroyed after it: the files outlive the scanned fonts.
  sysfont::testing::FontTree tree_;
  std::unique_ptr<sysfont::Fonts> fonts_;
};

TEST_F(CJKMapper, PreferredNamesThenSimilarityThenFallback) {
  Result r = FindCJK("MS-PMincho", false, 0, 0, 0, kShiftJISCharset, fonts_.get());
  // Fatal, unlike the EXPECT lines, because the next check dereferences sys.
  ASSERT_NE(r.sys, nullptr);
  EXPECT_EQ(r.sys->name, "IPAPMincho");
  EXPECT_EQ(r.face, kNoFace);
  EXPECT_TRUE(r.cjk);
  EXPECT_EQ(r.charset, kShiftJISCharset);
  r = FindCJK("MS-Gothic", false, 0, 0, 0, kShiftJISCharset, fonts_.get());
  ASSERT_NE(r.sys, nullptr);
  EXPECT_EQ(r.sys->name, "IPAGothic");
  // No preferred name for Korean: the most similar face with the charset, a bold one for bold.
  r = FindCJK("Batang", false, kFull | kSerifFlag, 700, 0, kHangulCharset, fonts_.get());
  ASSERT_NE(r.sys, nullptr);
  EXPECT_EQ(r.sys->name, "Korean Serif Bold");
  EXPECT_EQ(r.weight, 0);
  r = FindCJK("Dotum,Bold", false, 0, 0, 0, kHangulCharset, fonts_.get());
  ASSERT_NE(r.sys, nullptr);
  // The 700 can only come from ",Bold" in the name, as flags and weight are 0. CIDSynth reads this
  // field instead of weight when cjk is set.
  EXPECT_EQ(r.weight_cjk, 700);
  // An installed name asked for exactly.
  r = FindCJK("Chinese X", true, 0, 0, 0, kGB2312Charset, fonts_.get());
  ASSERT_NE(r.sys, nullptr);
  EXPECT_EQ(r.sys->name, "Chinese X");
  // An exact name match leaves cjk false even though an installed face is used.
  EXPECT_FALSE(r.cjk);
  // Nothing of the charset installed: the generic fallback.
  r = FindCJK("MingLiU", false, 0, 0, 0, kBig5Charset, fonts_.get());
  EXPECT_EQ(r.sys, nullptr);
  EXPECT_EQ(r.family, "Vodadi Sans");
  EXPECT_FALSE(r.cjk);
  EXPECT_TRUE(r.generic);
  // Without installed fonts the answer is the same fallback family.
  r = FindCJK("MS-Mincho", false, 0, 0, 0, kShiftJISCharset, nullptr);
  EXPECT_EQ(r.family, "Vodadi Sans");
}

TEST_F(CJKMapper, SimpleFontsNeverGetInstalledFaces) {
  // The fixture has this very name installed, but Find takes no fonts and so stays with the
  // built-in faces.
  Result r = Find("IPAGothic", true, 0, 0, 0);
  EXPECT_EQ(r.sys, nullptr);
  EXPECT_EQ(r.face, kSans);
}

}  // namespace
}  // namespace tavry::pdfrender::font::subst
