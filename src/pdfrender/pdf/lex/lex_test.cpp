#include "pdfrender/pdf/lex/lex.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace tavry::pdfrender::lex {
namespace {

struct Tok {
  Kind kind;
  std::string raw;
  friend bool operator==(const Tok&, const Tok&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Tok& t) {
    return o << ToString(t.kind) << " '" << t.raw << "'";
  }
};

std::vector<Tok> All(std::string_view in) {
  Scanner s(in);
  std::vector<Tok> out;
  for (Token t = s.Next();; t = s.Next()) {
    out.push_back({t.kind, std::string(t.raw)});
    if (t.kind == Kind::kEOF) {
      EXPECT_EQ(t.pos, static_cast<int64_t>(in.size()));
      break;
    }
  }
  return out;
}

TEST(LexTest, Tokens) {
  const Tok eof{Kind::kEOF, ""};
  struct Case {
    std::string in;
    std::vector<Tok> want;
  } cases[] = {
      {"% comment to the end", {eof}},
      {"% comment\r\n5", {{Kind::kInteger, "5"}, eof}},
      {"()", {{Kind::kString, ""}, eof}},
      {"(a\\)b)", {{Kind::kString, "a\\)b"}, eof}},
      {"(x(y)z)w", {{Kind::kString, "x(y)z"}, {Kind::kKeyword, "w"}, eof}},
      {"(abc", {{Kind::kString, "abc"}, eof}},
      {"<>", {{Kind::kHexString, ""}, eof}},
      {"<41 42", {{Kind::kHexString, "41 42"}, eof}},
      {"/ x", {{Kind::kName, ""}, {Kind::kKeyword, "x"}, eof}},
      {"/A#20B/C", {{Kind::kName, "A#20B"}, {Kind::kName, "C"}, eof}},
      {">", {{Kind::kInvalid, ">"}, eof}},
      {")", {{Kind::kInvalid, ")"}, eof}},
      {"<<>>", {{Kind::kDictOpen, "<<"}, {Kind::kDictClose, ">>"}, eof}},
      {"[]{}",
       {{Kind::kArrayOpen, "["},
        {Kind::kArrayClose, "]"},
        {Kind::kProcOpen, "{"},
        {Kind::kProcClose, "}"},
        eof}},
      {"1 0 R", {{Kind::kInteger, "1"}, {Kind::kInteger, "0"}, {Kind::kKeyword, "R"}, eof}},
  };
  for (const Case& c : cases) EXPECT_EQ(All(c.in), c.want) << c.in;
}

TEST(LexTest, ShapeOfRegularRuns) {
  for (std::string run : {"12", "-12", "12a", "1e5", "+7"}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kInteger) << run;
  }
  for (std::string run : {"1.5", ".5", "5.", "1.2.3", ".", "-.", "+", "-"}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kReal) << run;
  }
  for (std::string run : {"--5", "-x", "e5", "R", "abc", "+-", ".."}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kKeyword) << run;
  }
}

TEST(LexTest, PositionsAndLineEnds) {
  Scanner s("  /Name (str) 12");
  EXPECT_EQ(s.Next().pos, 2);
  EXPECT_EQ(s.Next().pos, 8);
  EXPECT_EQ(s.Pos(), 13);
  s.SetPos(100);
  EXPECT_EQ(s.Pos(), 16);
  s.SetPos(-3);
  EXPECT_EQ(s.Pos(), 0);
  Scanner eol("\r\n\nx");
  eol.SkipEOL();
  EXPECT_EQ(eol.Pos(), 2);
  Scanner lf("\n\r");
  lf.SkipEOL();
  EXPECT_EQ(lf.Pos(), 1);
}

TEST(LexTest, DecodeBodies) {
  auto lit = [](std::string_view raw) {
    std::string out;
    AppendLiteral(out, raw);
    return out;
  };
  auto name = [](std::string_view raw) {
    std::string out;
    AppendName(out, raw);
    return out;
  };
  auto hex = [](std::string_view raw) {
    std::string out = "pre";
    AppendHex(out, raw);
    return out.substr(3);
  };
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, want;
  } cases[] = {
      {+lit, "a\\\nb", "ab"},
      {+lit, "a\\\r\nb", "ab"},
      {+lit, "a\\\rb", "ab"},
      {+lit, "a\r\nb", "a\nb"},
      {+lit, "a\rb\nc", "a\nb\nc"},
      {+lit, "\\0053",
       "\x05"
       "3"},
      {+lit, "\\777", "\xFF"},
      {+lit, "\\58",
       "\x05"
       "8"},
      {+lit, "\\q\\(\\)\\\\", "q()\\"},
      {+lit, "\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {+lit, "ab\\", "ab"},
      {+name, "A#20B", "A B"},
      {+name, "A#2", "A#2"},
      {+name, "A#zz", "A#zz"},
      {+name, "#4", "#4"},
      {+name, "#41#", "A#"},
      {+hex, "4 1 4", "\x41\x40"},
      {+hex, "48656C6c6F", "Hello"},
      {+hex, "4x1", "\x41"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
  EXPECT_TRUE(NeedsNameDecode("A#20"));
  EXPECT_FALSE(NeedsNameDecode("A20"));
}

TEST(LexTest, ParseInt) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string in;
    int64_t want;
  } cases[] = {
      {"+7", 7},
      {"-0", 0},
      {"--5", 0},
      {"12a", 12},
      {"", 0},
      {"9223372036854775799", kMax - 8},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.in), c.want) << c.in;
}

TEST(LexTest, ParseNumber) {
  struct Case {
    std::string in;
    double want;
  } cases[] = {
      {"--5", -5},
      {"+-5", 5},
      {"1.2.3", 1.2},
      {"12a", 12},
      {".", 0},
      {".5", 0.5},
      {"007.50", 7.5},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.00000000000000000000000000001", 1e-29},
      {"3.14159265358979323846", 3.14159265358979323846},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.in), c.want) << c.in;
  for (std::string neg_zero : {"-0", "-", "-.", "-0.000"}) {
    double v = ParseNumber(neg_zero);
    EXPECT_EQ(v, 0) << neg_zero;
    EXPECT_TRUE(std::signbit(v)) << neg_zero;
  }
  EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseNumber("-1" + std::string(400, '0')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseNumber("0." + std::string(400, '0') + "1"), 0);
  EXPECT_EQ(ParseNumber("0." + std::string(320, '0') + "1"), 1e-321);
}

// The short path (a mantissa divided by an exact power of ten) must round exactly as a full
// conversion does.
TEST(LexTest, ParseNumberMatchesStrtod) {
  std::mt19937_64 rng(68);
  std::string text;
  for (int i = 0; i < 1'000'000; i++) {
    int digits = 1 + static_cast<int>(rng() % 40);
    text.clear();
    if (rng() % 4 == 0) text.push_back('-');
    for (int d = 0; d < digits; d++) text.push_back(static_cast<char>('0' + rng() % 10));
    size_t point = rng() % (text.size() + 1);
    if (point == 0 && !text.empty() && text[0] == '-') point = 1;
    text.insert(text.begin() + static_cast<ptrdiff_t>(point), '.');
    double want = std::strtod(text.c_str(), nullptr);
    double got = ParseNumber(text);
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << text;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::lex
