#include "textindex/fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace tavry::textindex {
namespace {

using Terms = std::vector<std::string>;

TEST(FoldTest, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"ABC", "abc"},
      {"already lower", "already lower"},
      {"Straße", "strasse"},
      {"GROẞ", "gross"},
      {"ΣΟΦΟΣ", "σοφοσ"},        // no final sigma: the capital lowers to σ
      {"σοφός", "σοφόσ"},        // a final sigma as typed becomes σ too
      {"İSTANBUL", "istanbul"},  // dotted capital I becomes a plain i, no combining dot
      {"ıi", "ıi"},              // dotless i stays dotless
      {"Äpfel É", "äpfel é"},
      {"e\u0301", "\u00e9"},   // NFC first: the combining acute joins its letter
      {"\uFB01x", "fix"},      // ligature expanded
      {"\uFF21\u00B2", "a2"},  // full-width capital and superscript two
      {"a\u00A0b", "a b"},     // no-break space
      {"\u017Fun", "sun"},     // long s
      {"\u01C4", "dž"},        // a Latin digraph takes the compatibility path
      {"東京タワー", "東京タワー"},
      {"\uFF76\uFF9E", "\u30AB\u3099"},  // half-width forms are expanded one code point at a time
      {"😀 OK", "😀 ok"},
      {"a\xFF", "a\uFFFD"},  // an invalid byte reads as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.in), c.want) << c.in;
}

TEST(FoldIndexTest, Table) {
  struct Case {
    std::string text, needle;
    FoldSpan want;
  };
  const Case cases[] = {
      {"Straße", "strasse", {0, 7}},
      {"aßb", "s", {1, 3}},  // inside the expansion of ß: the whole ß
      {"aßb", "sb", {1, 4}},
      {"anything", "", {0, 0}},
      {"Straße", "missing", {-1, -1}},
      {"Hello World", "world", {6, 11}},
      {"Hello World", "x", {-1, -1}},
      {"ΚΑΛΗΜΕΡΑ κόσμε", "κόσμε", {17, 27}},
      {"İzmir", "izmir", {0, 6}},
      {"x \uFB01ne", "i", {2, 5}},  // the i of the ligature covers the ligature
      {"日本語のテキスト", "テキスト", {12, 24}},
      {"smile 😀 now", "now", {11, 14}},
      {"cafe\u0301 bar", "bar", {7, 10}},  // an unnormalised text is not normalised here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldIndex(c.text, c.needle), c.want) << c.text << " / " << c.needle;
  }
}

// Every piece of the folded text, looked up again, maps to a span inside the original that lies
// on code point boundaries and folds to text holding the piece.
TEST(FoldIndexTest, EverySpanLiesInsideTheOriginal) {
  const std::string texts[] = {
      "Σίσυφος ΣΟΦΟΣ",
      "İstanbul'da ıslak",
      "Große Straße ẞ",
      "中文字符和日本語",
      "emoji 👩‍👩‍👧 and 🇩🇪 flags",
      "\u00E4\u0301 \u1ED9 q\u0301 stacked marks",
      "\uFB03 \u2163 \u3392",
      "bad \xC3 byte",
  };
  for (const std::string& text : texts) {
    std::string folded = Fold(text);
    for (size_t i = 0; i < folded.size();) {
      size_t width = base::DecodeRune(folded, i).width;
      size_t end = i;
      for (int runes = 0; runes < 3 && end < folded.size(); ++runes) {
        end += base::DecodeRune(folded, end).width;
      }
      std::string needle = folded.substr(i, end - i);
      FoldSpan span = FoldIndex(text, needle);
      ASSERT_GE(span.start, 0) << text << " / " << needle;
      ASSERT_LE(span.start, span.end);
      ASSERT_LE(span.end, static_cast<int64_t>(text.size()));
      std::string_view covered = std::string_view(text).substr(span.start, span.end - span.start);
      EXPECT_TRUE(base::ValidUTF8(covered) || !base::ValidUTF8(text)) << text << " / " << needle;
      EXPECT_NE(Fold(covered).find(Fold(needle)), std::string::npos) << text << " / " << needle;
      i += width;
    }
  }
}

TEST(AnalyzerTest, Table) {
  struct Case {
    std::string text;
    Terms simple, stemmed;
  };
  const Case cases[] = {
      {"Hello, World!", {"hello", "world"}, {"hello", "world"}},
      {"Running notes", {"running", "notes"}, {"runn", "note"}},
      {" ,.;!? -- ", {}, {}},
      {"word word WORD", {"word", "word", "word"}, {"word", "word", "word"}},
      {"e-mail don't", {"e", "mail", "don", "t"}, {"e", "mail", "don", "t"}},
      // Scripts written without spaces are cut into words by dictionary.
      {"東京タワーに行く", {"東京タワー", "に", "行く"}, {"東京タワー", "に", "行く"}},
      {"我们讨论项目计划。", {"我们", "讨论", "项目", "计划"}, {"我们", "讨论", "项目", "计划"}},
      {"สวัสดีครับ", {"สวัสดี", "ครับ"}, {"สวัสดี", "ครับ"}},
      {"ພາສາລາວ", {"ພາສາ", "ລາວ"}, {"ພາສາ", "ລາວ"}},
      {"Notes中文notes", {"notes", "中文", "notes"}, {"note", "中文", "note"}},
      {"Straße straße", {"strasse", "strasse"}, {"strasse", "strasse"}},
      {"naïve ΣΟΦΟΣ", {"naïve", "σοφοσ"}, {"naïve", "σοφοσ"}},
      {"i\uFB01x 😀smile", {"ifix", "smile"}, {"ifix", "smile"}},
      {"क्षत्रिय", {"क्षत्रिय"}, {"क्षत्रिय"}},  // Mn and Mc marks stay inside the word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Simple(c.text), c.simple) << c.text;
    EXPECT_EQ(Stemmed(c.text), c.stemmed) << c.text;
  }
}

TEST(AnalyzerTest, NonNFCTextGivesTheTermsOfItsNFCForm) {
  EXPECT_EQ(Simple("Cafe\u0301 A\u030Angstro\u0308m"), Simple("Café Ångström"));
}

TEST(StemTokenTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"uses", "uses"},       {"studies", "study"}, {"tried", "try"},     {"walking", "walk"},
      {"running", "runn"},    {"doing", "doing"},   {"walked", "walk"},   {"based", "based"},
      {"wishes", "wish"},     {"classes", "class"}, {"boxes", "boxe"},    {"tables", "table"},
      {"notes", "note"},      {"class", "class"},   {"status", "status"}, {"string", "string"},
      {"churches", "church"}, {"lives", "live"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(StemToken(in), want) << in;
}

}  // namespace
}  // namespace tavry::textindex
