/*
 * Checks the lexer from token splitting down to number conversion, with fixed tables for the edge
 * cases and seeded random inputs for the fast paths. The tables run a Scanner over a short text or
 * call the Append and Parse functions on raw token bytes. The random tests compare a fast routine
 * with a second reading of the same bytes: the plain decoders written here, strtod, or Next
 * followed by ParseNumber. Their generators have a fixed seed, so a failing input comes back on
 * the next run.
 */
#include "pdfrender/pdf/lex/lex.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tavry::pdfrender::lex {
namespace {

// A token reduced to what the tables compare. The position is left out, and the stream operator
// lets a failed comparison print the kind and bytes.
struct Tok {
  Kind kind;
  std::string raw;
  friend bool operator==(const Tok&, const Tok&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Tok& t) {
    return o << ToString(t.kind) << " '" << t.raw << "'";
  }
};

// Reads to the end of input and keeps the kEOF token as the last element, so the result is never
// empty and callers may index [0]. The end token must sit at in.size(), even after trailing
// comments or unterminated strings.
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

// Raw bytes come without their delimiters and undecoded: (a\)b) keeps its backslash. A string left
// open runs to the end of input, a lone > or ) is a kInvalid token, and "1 0 R" stays three
// tokens, since references are not put together at this level.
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

// A run is classified up to the first byte that does not fit a number. 1e5 stops at the e with a
// digit seen, so it is an integer.
TEST(LexTest, ShapeOfRegularRuns) {
  for (std::string run : {"12", "-12", "12a", "1e5", "+7"}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kInteger) << run;
  }
  // 1.2.3 stops at its second point with a digit and a point seen, so it is a real. A single sign
  // or point also counts as a real, although it has no digit.
  for (std::string run : {"1.5", ".5", "5.", "1.2.3", ".", "-.", "+", "-"}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kReal) << run;
  }
  // These stop before any digit is seen: .. at its second point, +- at its second sign.
  for (std::string run : {"--5", "-x", "e5", "R", "abc", "+-", ".."}) {
    EXPECT_EQ(All(run)[0].kind, Kind::kKeyword) << run;
  }
}

TEST(LexTest, PositionsAndLineEnds) {
  Scanner s("  /Name (str) 12");
  // The slash is at 2, the opening parenthesis at 8 and the closing one at 12, so the scanner then
  // stands at 13. The text has 16 bytes, the limit that SetPos(100) is cut to.
  EXPECT_EQ(s.Next().pos, 2);
  EXPECT_EQ(s.Next().pos, 8);
  EXPECT_EQ(s.Pos(), 13);
  s.SetPos(100);
  EXPECT_EQ(s.Pos(), 16);
  s.SetPos(-3);
  EXPECT_EQ(s.Pos(), 0);
  // CR LF is one line end, so the second LF stays. In the reverse order only the LF goes, because
  // CR is looked for first.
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
  // Starts from a non-empty string to show that decoding appends and leaves earlier bytes alone.
  auto hex = [](std::string_view raw) {
    std::string out = "pre";
    AppendHex(out, raw);
    return out.substr(3);
  };
  struct Case {
    // A plain function pointer, so one table can serve three decoders; the + before each lambda
    // forces that conversion. An octal escape takes at most three digits, so \0053 is byte 5 and
    // then the character 3. A # without two hex digits after it stays as it is, and an odd last
    // hex digit is padded with 0.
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

// The decoders byte by byte, as the rules read: the fast decoders must give the same bytes.
std::string PlainLiteral(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    // An unescaped CR or CR LF reads as a single LF.
    if (c == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') i++;
    } else if (c != '\\') {
      out += c;
    } else if (++i < raw.size()) {
      c = raw[i];
      // The two strings are parallel: the letter at index k of `from` stands for the byte at index
      // k of `to`.
      const std::string_view from = "nrtbf", to = "\n\r\t\b\f";
      if (size_t k = from.find(c); k != from.npos) {
        out += to[k];
      } else if (c == '\r' || c == '\n') {
        // An escaped line end yields nothing, and CR LF must go as a pair or its LF would be left
        // in the output.
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') i++;
      } else if (c >= '0' && c <= '7') {
        unsigned v = static_cast<unsigned>(c - '0');
        // At most two digits follow the first. For \777 the value goes 7, 63, 511, and the mask
        // below keeps 255.
        for (int k = 0; k < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; k++)
          v = v * 8 + static_cast<unsigned>(raw[++i] - '0');
        out += static_cast<char>(v & 0xFF);
      } else {
        // A backslash before any other character is dropped and the character kept, which also
        // covers parentheses and the backslash itself.
        out += c;
      }
    }
  }
  return out;
}

// Drops whatever is not a hex digit before pairing, so "4 1 4" becomes 414, then 4140, then the
// bytes 0x41 0x40.
std::string PlainHex(std::string_view raw) {
  std::string digits;
  for (char c : raw) {
    if (HexVal(static_cast<uint8_t>(c)) >= 0) digits += c;
  }
  // The even length is what lets the loop below read digits[i + 1].
  if (digits.size() % 2) digits += '0';
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    out += static_cast<char>(HexVal(static_cast<uint8_t>(digits[i])) << 4 |
                             HexVal(static_cast<uint8_t>(digits[i + 1])));
  }
  return out;
}

TEST(LexTest, DecodersMatchTheirByteByByteReading) {
  std::mt19937_64 rng(68);
  // Backslashes, CR and LF are repeated to make escapes and line ends, and their combinations,
  // come up often.
  const std::string_view kLiteral = "ab\\\\\\\r\r\n\n01778()nrtbfx";
  const std::string_view kHex = "0123456789abcdefABCDEF xz\n";
  for (int i = 0; i < 100'000; i++) {
    std::string lit, hex;
    // Lengths run from 0 to 23, so empty bodies are covered too.
    for (size_t k = rng() % 24; k > 0; k--) lit += kLiteral[rng() % kLiteral.size()];
    for (size_t k = rng() % 24; k > 0; k--) hex += kHex[rng() % kHex.size()];
    std::string got = "pre";
    AppendLiteral(got, lit);
    ASSERT_EQ(got, "pre" + PlainLiteral(lit)) << lit;
    got = "pre";
    AppendHex(got, hex);
    ASSERT_EQ(got, "pre" + PlainHex(hex)) << hex;
  }
}

// Only one sign is accepted, so --5 is 0 here while ParseNumber gives -5. Values out of range
// clamp to the nearest limit instead of wrapping.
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

// The first sign decides and further ones are skipped, hence --5 is -5 and +-5 is 5. Reading stops
// at a second point or at a letter.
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
    // -0.0 == 0 holds, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(v)) << neg_zero;
  }
  EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseNumber("-1" + std::string(400, '0')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseNumber("0." + std::string(400, '0') + "1"), 0);
  // 1e-321 is below the normal range of a double but still representable as a subnormal, so it
  // must not collapse to zero as the longer fraction above does.
  EXPECT_EQ(ParseNumber("0." + std::string(320, '0') + "1"), 1e-321);
}

// The short path (a mantissa divided by an exact power of ten) must round exactly as a full
// conversion does.
TEST(LexTest, ParseNumberMatchesStrtod) {
  std::mt19937_64 rng(68);
  std::string text;
  for (int i = 0; i < 1'000'000; i++) {
    // 1 to 40 digits, to fall on both sides of the 15 significant digits up to which the short
    // path applies.
    int digits = 1 + static_cast<int>(rng() % 40);
    text.clear();
    if (rng() % 4 == 0) text.push_back('-');
    for (int d = 0; d < digits; d++) text.push_back(static_cast<char>('0' + rng() % 10));
    size_t point = rng() % (text.size() + 1);
    // Keeps the point behind the sign, so the text remains a well-formed number.
    if (point == 0 && !text.empty() && text[0] == '-') point = 1;
    text.insert(text.begin() + static_cast<ptrdiff_t>(point), '.');
    double want = std::strtod(text.c_str(), nullptr);
    double got = ParseNumber(text);
    // Comparing bits tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << text;
  }
}

// The one-pass number read gives what Next and ParseNumber give, bit for bit and to the byte,
// and declines only runs those read otherwise: whatever follows the run, and at any length.
TEST(LexTest, ShortNumbersReadAsNextAndParseNumberRead) {
  std::mt19937_64 rng(68);
  const std::string_view kBytes = "0123456789.+-e/ ([\n";
  // Shapes at the edges: lone signs and points, delimiters right after a digit, and runs around 15
  // to 17 digits. 9007199254740993 is 2^53 + 1, which no double holds exactly.
  const std::string fixed[] = {"5",
                               "-0",
                               "+.5",
                               "-.",
                               ".",
                               "+",
                               "1.2.3",
                               "12a",
                               "007.50 x",
                               "1e5",
                               "-5/",
                               "3[",
                               "4(x)",
                               "--5",
                               "0.",
                               "1234567890123456",
                               "12345678901234567",
                               "123456789012345.6",
                               "1234567890123456.",
                               "9007199254740993"};
  std::vector<std::string> inputs(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 200'000; i++) {
    std::string text;
    const size_t len = 1 + rng() % 20;
    for (size_t k = 0; k < len; k++) {
      // Digits most of the time, so that long runs of them come up.
      text.push_back(rng() % 3 ? static_cast<char>('0' + rng() % 10)
                               : kBytes[rng() % kBytes.size()]);
    }
    inputs.push_back(text);
  }
  for (const std::string& text : inputs) {
    // Two scanners over the same text, so that neither read disturbs the position of the other.
    Scanner fast(text), slow(text);
    double got = 0;
    const bool taken = fast.NextShortNumber(got);
    const Token want = slow.Next();
    const bool number = want.kind == Kind::kInteger || want.kind == Kind::kReal;
    // A declined read must leave the scanner at the start of the token, so that a caller can still
    // go on with Next.
    if (!taken) {
      EXPECT_EQ(fast.Pos(), want.pos) << text;  // only the white space is behind it
      continue;
    }
    ASSERT_TRUE(number) << text;
    // Both must stop at the same byte, or the following token would be read differently.
    EXPECT_EQ(fast.Pos(), slow.Pos()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(ParseNumber(want.raw))) << text;
  }
  // The common shapes are all taken.
  for (std::string_view text : {"0", "-12.5", "+.25", "612", "0.000 ", "3.14159]"}) {
    Scanner s(text);
    double v;
    EXPECT_TRUE(s.NextShortNumber(v)) << text;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::lex
