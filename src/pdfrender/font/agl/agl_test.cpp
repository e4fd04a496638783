/*
 * Tests the two glyph-name lookups, first against tables of hand-picked names, then against
 * fontTools over the whole glyph list and the names of the PDF encodings. The tables pin down
 * where the lookups differ: ToUnicode splits at '_' and rejects surrogates, while PSUnicode does
 * neither.
 */
#include "pdfrender/font/agl/agl.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::agl {
namespace {

std::string Utf8(std::u32string_view points) {
  std::string out;
  for (char32_t p : points) base::AppendRune(out, p);
  return out;
}

TEST(AglTest, ToUnicodeRules) {
  struct Case {
    const char* name;
    std::u32string_view want;
  };
  // Some empty results have less obvious causes: "uniD83DDE00" has a valid length but D83D is a
  // surrogate, "uni123456" has six digits, not a multiple of four, and is too long for the u form,
  // and "A_" fails as a whole because its second component is empty.
  const Case cases[] = {
      {"f_f_i", U"ffi"},
      {"ffi", U"\uFB03"},
      {"A.sc", U"A"},
      {".notdef", U""},
      {".sc", U""},
      {"", U""},
      {"uni00410042", U"AB"},
      {"uni004a", U""},
      {"uniD83DDE00", U""},
      {"uni41", U""},
      {"uni123456", U""},
      {"u1F600", U"\U0001F600"},
      {"u110000", U""},
      {"u0041", U"A"},
      {"u004a", U""},
      {"a1", U"\u2701"},
      {"a80", U""},
      {"a207", U""},
      {"a", U"a"},
      {"a001", U"\u2701"},
      {"a+1", U"\u2701"},
      {"a99999999999999999999", U""},
      {"A_", U""},
      {"_A", U""},
      {"A_uni0042.alt", U"AB"},
      {"dalethatafpatah", U"\u05D3\u05B2"},
      {"rehyehaleflamarabic", U"\u0631\uFEF3\uFE8E\u0644"},
      {"nosuchglyph", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUnicode(c.name), Utf8(c.want)) << c.name;
}

TEST(AglTest, PSUnicodeRules) {
  struct Case {
    const char* name;
    uint32_t want;
  };
  // For "uni00410042" four digits are read and the next character is neither the end nor '.', so
  // the form is refused, where ToUnicode gives "AB". "u110000" comes back although it lies past
  // the last code point.
  const Case cases[] = {
      {"uniD800", 0xD800},
      {"uni0041.swash", 0x41},
      {"u1F600.alt", 0x1F600},
      {"uni004", 0},
      {"dalethatafpatah", 0x05D3},
      {"f_f", 0},
      {"u110000", 0x110000},
      {"uni00410042", 0},
      {"u0041x", 0},
      {"A.sc", 0x41},
      {".notdef", 0},
      {"a1.alt", 0x2701},
      {"a80", 0},
      {"space", 0x20},
      {"uni", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PSUnicode(c.name), c.want) << c.name;
}

// fontTools reads the same glyph list with the same rules: every listed name, every encoding
// name and their suffixed and ligated forms must agree.
TEST(AglTest, MatchesFontTools) {
  if (!testing::HaveTool("/usr/bin/python3") ||
      testing::RunCommand("/usr/bin/python3 -c 'import fontTools.agl'").status != 0) {
    GTEST_SKIP() << "python3-fonttools is not installed";
  }
  // Prints the number of listed names first, then one JSON pair of name and text per line, for the
  // listed names followed by those on standard input.
  std::string script =
      "import json,sys\n"
      "from fontTools import agl\n"
      "names=[l.split(';')[0] for l in agl._aglText.splitlines() if l and l[0]!='#']\n"
      "print(len(names))\n"
      "for l in names+sys.stdin.read().split():\n"
      "  print(json.dumps([l, agl.toUnicode(l, isZapfDingbats=True)]))\n";
  std::string input;
  for (const encoding::Encoding* e :
       {&encoding::kStandardEncoding, &encoding::kWinAnsiEncoding, &encoding::kMacRomanEncoding,
        &encoding::kPDFDocEncoding, &encoding::kSymbolEncoding, &encoding::kZapfDingbatsEncoding}) {
    for (std::string_view n : *e) {
      if (n.empty()) continue;
      // Each name goes in plain, with a suffix and joined to itself, as in "A A.sc A_A"; the
      // script splits the input at white space.
      input += fmt::format("{0} {0}.sc {0}_{0} ", n);
    }
  }
  for (std::string_view s : encoding::kStandardStrings) input += std::string(s) + " ";
  // The process id keeps test processes running at the same time from sharing a file.
  std::string path = fmt::format("{}/agl_names-{}.txt", ::testing::TempDir(), getpid());
  // The temporary stream closes at the end of this statement, so the names are on disk before
  // Python reads them.
  std::ofstream(path) << input;
  testing::CommandResult r =
      testing::RunCommand("/usr/bin/python3 -c " + testing::ShellQuote(script) + " < " + path);
  // Removed ahead of the assertion, which would return and leave the file behind.
  std::remove(path.c_str());
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string line;
  // The count must be taken off first, since every line after it is parsed as JSON.
  std::getline(lines, line);
  EXPECT_EQ(std::stoul(line), kGlyphListSize);
  size_t compared = 0;
  while (std::getline(lines, line)) {
    nlohmann::json pair = nlohmann::json::parse(line);
    std::string name = pair[0];
    EXPECT_EQ(ToUnicode(name), pair[1].get<std::string>()) << name;
    ++compared;
  }
  // With no output the loop above would compare nothing and pass. The listed names account for
  // kGlyphListSize lines, so more than 3000 must come from the input.
  EXPECT_GT(compared, kGlyphListSize + 3000);
}

}  // namespace
}  // namespace tavry::pdfrender::font::agl
