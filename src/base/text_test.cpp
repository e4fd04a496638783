/*
 * Pins down the text helpers: UTF-8 decoding and counting, quoting, float formatting and parsing,
 * and path handling. Many of the tests are tables of input and expected output, so a new case is
 * often just a new row. The UTF-8 tests also compare the counting and indexing helpers with
 * decoding one code point at a time, and the float tests parse back what was formatted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/floats.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace tavry::base {
namespace {

// An invalid sequence counts byte by byte, so the cut-off E2 82 is two runes, not one. ToValidUTF8
// must keep that count, without merging neighbouring bad bytes, and must leave valid text
// unchanged.
TEST(UTF8, EachInvalidByteIsOneReplacement) {
  struct Case {
    std::string text;
    size_t runes, utf16;
    bool valid;
  };
  const Case cases[] = {
      {"", 0, 0, true},
      {"abc", 3, 3, true},
      {"é", 1, 1, true},
      {"😀", 1, 2, true},
      {"e\xCC\x81", 2, 2, true},  // combining mark
      {"\xFF", 1, 1, false},
      {"\xC0\xAF", 2, 2, false},          // overlong
      {"\xED\xA0\x80", 3, 3, false},      // surrogate
      {"\xF4\x90\x80\x80", 4, 4, false},  // past U+10FFFF
      {"\xE2\x82", 2, 2, false},          // truncated
      {"\xEF\xBF\xBD", 1, 1, true},       // a real U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuneCount(c.text), c.runes) << Quote(c.text);
    EXPECT_EQ(UTF16Length(c.text), c.utf16) << Quote(c.text);
    EXPECT_EQ(ValidUTF8(c.text), c.valid) << Quote(c.text);
    std::string valid = ToValidUTF8(c.text);
    EXPECT_TRUE(ValidUTF8(valid)) << Quote(c.text);
    EXPECT_EQ(RuneCount(valid), c.runes) << Quote(c.text);
    if (c.valid) {
      EXPECT_EQ(valid, c.text);
    }
  }
}

// Counting skips ASCII eight bytes at a time: texts with other bytes at every offset near a word's
// edge count and index as decoding one code point at a time does.
TEST(UTF8, CountsAndOffsetsAgreeWithDecodingAcrossWordEdges) {
  for (const std::string odd : {"é", "😀", "\xFF", "\xE2\x82"}) {
    for (size_t at = 0; at < 20; ++at) {
      // The odd piece sits at offset `at` and again at the end, so it meets the eight-byte edges
      // at every alignment; the filler adds up to 19 ASCII bytes.
      std::string s = std::string(at, 'a') + odd + std::string(19 - at, 'b') + odd;
      std::vector<size_t> starts;
      for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).width) starts.push_back(i);
      EXPECT_EQ(RuneCount(s), starts.size()) << Quote(s);
      // The last two indexes lie past the final rune, and both must give the size of the text.
      for (size_t n = 0; n <= starts.size() + 1; ++n) {
        EXPECT_EQ(ByteOfRune(s, n), n < starts.size() ? starts[n] : s.size()) << Quote(s) << n;
      }
    }
  }
}

// The characters end after bytes 1, 2, 4 and 8. A limit that falls inside one drops back to its
// start: 3 keeps 2 bytes and 7 keeps 4.
TEST(UTF8, CutAtRuneNeverSplitsACharacter) {
  const std::string s = "ab\xC3\xA9\xF0\x9F\x98\x80";  // "ab", "é", one emoji
  EXPECT_EQ(CutAtRune(s, 100), s);
  EXPECT_EQ(CutAtRune(s, 4), "ab\xC3\xA9");
  EXPECT_EQ(CutAtRune(s, 3), "ab");
  EXPECT_EQ(CutAtRune(s, 7), "ab\xC3\xA9");
  EXPECT_EQ(CutAtRune(s, 0), "");
}

TEST(UTF8, DecodeBothWaysAndEncode) {
  std::string s = "a\xFFé😀";
  std::u32string forward, backward;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    forward += d.rune;
    i += d.width;
  }
  // Walks from the end by the width of each last rune; inserting at the front restores reading
  // order, so both results compare directly.
  for (size_t end = s.size(); end > 0;) {
    DecodedRune d = DecodeLastRune(s, end);
    backward.insert(backward.begin(), d.rune);
    end -= d.width;
  }
  EXPECT_EQ(forward, (std::u32string{U'a', kRuneError, U'é', U'😀'}));
  EXPECT_EQ(backward, forward);
  std::string out;
  // U+D800 is a surrogate with no UTF-8 form, so U+FFFD is written in its place.
  for (char32_t r : {U'a', U'é', U'😀', char32_t{0xD800}}) AppendRune(out, r);
  EXPECT_EQ(out, "aé😀\xEF\xBF\xBD");
}

TEST(Quote, GoStyleEscapes) {
  // The case that starts with a NUL byte gives its length, as the text would otherwise end at
  // once.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xFF", R"("\xff")"},
      {"héllo 😀", "\"héllo 😀\""},
      {"\u00a0\u200b", R"("\u00a0\u200b")"},
      {"\U000E0001", R"("\U000e0001")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want);
}

TEST(Floats, ShortestForms) {
  const double below_1e21 = std::nextafter(1e21, 0.0);
  struct Case {
    double v;
    std::string g, f;
  };
  // The G form turns to an exponent at 1e6 and below 1e-4, while the F form writes every place
  // out. The neighbour of 1e21 shows that only the digits needed to read the value back are kept,
  // with zeros after them.
  const Case cases[] = {
      {0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1, "1", "1"},
      {0.1, "0.1", "0.1"},
      {1e6, "1e+06", "1000000"},
      {123456, "123456", "123456"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {1e21, "1e+21", "1000000000000000000000"},
      {below_1e21, "9.999999999999999e+20", "999999999999999900000"},
      {5e-324, "5e-324", std::string("0.") + std::string(323, '0') + "5"},
      {1.5e100, "1.5e+100", "15" + std::string(99, '0')},
      {-2.5, "-2.5", "-2.5"},
      {HUGE_VAL, "+Inf", "+Inf"},
      {-HUGE_VAL, "-Inf", "-Inf"},
      {std::nan(""), "NaN", "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloatG(c.v), c.g);
    EXPECT_EQ(FormatFloatF(c.v), c.f);
  }
  // 0.125 and 2.5 are exact in binary and lie halfway, so they pin rounding to the even digit:
  // 0.12 and 2, not 0.13 and 3.
  EXPECT_EQ(FormatFloatF(0.125, 2), "0.12");
  EXPECT_EQ(FormatFloatF(2.5, 0), "2");
  EXPECT_EQ(FormatFloatE(1234.5), "1.2345e+03");
}

TEST(Floats, Parse) {
  const std::pair<std::string, double> good[] = {
      {"1", 1},           {"+1.5", 1.5},
      {"-2e3", -2000},    {".5", 0.5},
      {"5.", 5},          {"1E-2", 0.01},
      {"0x1p-2", 0.25},   {"-0X1.8P1", -3},
      {"1e-400", 0},      {"-1e-400", -0.0},
      {"Inf", HUGE_VAL},  {"-INFINITY", -HUGE_VAL},
      {"+inf", HUGE_VAL}, {"0.000000000000000000000000000001e-400", 0},
  };
  for (const auto& [text, want] : good) {
    Result<double> got = ParseFloat(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().Text();
    EXPECT_EQ(*got, want) << text;
    // 0 and -0 compare equal, so only the sign bit shows that "-1e-400" came out as negative zero.
    EXPECT_EQ(std::signbit(*got), std::signbit(want)) << text;
  }
  EXPECT_TRUE(std::isnan(*ParseFloat("nAn")));

  // Near misses: no digits, an exponent without digits, blanks at either end, a hexadecimal number
  // without its p exponent.
  for (const char* bad : {"", "+", ".", "e5", "1e", "1e+", "1x", " 1", "1 ", "0x1", "nan(1)",
                          "1_000", "--1", "infinit"}) {
    Result<double> got = ParseFloat(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_TRUE(Is(got.error(), ErrSyntax)) << bad;
  }
  // Overflow is an error of its own kind, unlike underflow, which is accepted as zero above.
  Result<double> big = ParseFloat("1e400");
  ASSERT_FALSE(big.ok());
  EXPECT_TRUE(Is(big.error(), ErrRange));
  EXPECT_EQ(big.error().Text(), R"(strconv.ParseFloat: parsing "1e400": value out of range)");
  EXPECT_EQ(ParseFloat("x").error().Text(), R"(strconv.ParseFloat: parsing "x": invalid syntax)");
}

TEST(Floats, FormatThenParseRoundTrips) {
  const double values[] = {
      0.1, 1.0 / 3, 6.02214076e23, 5e-324, std::numeric_limits<double>::max(), -123.456, 1e-7};
  // Compared exactly, not within a tolerance: the digits must lead back to the same double, at the
  // smallest and largest values too.
  for (double v : values) {
    EXPECT_EQ(*ParseFloat(FormatFloatG(v)), v);
    EXPECT_EQ(*ParseFloat(FormatFloatF(v)), v);
  }
}

TEST(Path, LexicalOperations) {
  // Only the text is worked on: `..` cancels the name before it, stays when a relative path has
  // none left, and vanishes at the root.
  const std::pair<std::string, std::string> clean[] = {
      {"", "."},         {".", "."},
      {"a/b/", "a/b"},   {"a//b", "a/b"},
      {"/../a", "/a"},   {"../../a", "../../a"},
      {"a/../..", ".."}, {"a/./b/../c", "a/c"},
      {"/", "/"},        {"//", "/"},
      {"a/..", "."},     {"../a/../b", "../b"},
  };
  for (const auto& [in, want] : clean) EXPECT_EQ(CleanPath(in), want) << in;

  EXPECT_EQ(JoinPath("a", "b/c"), "a/b/c");
  EXPECT_EQ(JoinPath("", ""), "");
  // The joined text a/../b is cleaned as a whole, so `..` takes back the "a".
  EXPECT_EQ(JoinPath({"a", "", "../b"}), "b");
  EXPECT_EQ(BasePath("a/b/"), "b");
  EXPECT_EQ(BasePath(""), ".");
  EXPECT_EQ(BasePath("///"), "/");
  EXPECT_EQ(BasePath("x.md"), "x.md");
  EXPECT_EQ(DirPath("a/b/c.md"), "a/b");
  EXPECT_EQ(DirPath("c.md"), ".");
  EXPECT_EQ(ExtPath("a/b.tar.gz"), ".gz");
  EXPECT_EQ(ExtPath("a.d/b"), "");
  EXPECT_EQ(ExtPath(".hidden"), ".hidden");

  for (const char* one : {"tavry", ".tavry", "a..b"}) EXPECT_TRUE(IsOneElement(one)) << one;
  for (const char* not_one : {"", ".", "..", "/", "a/b", "../x"}) {
    EXPECT_FALSE(IsOneElement(not_one)) << not_one;
  }
}

}  // namespace
}  // namespace tavry::base
