// Every glyph the fixture pages show, walked by us through the content scanner, against
// `mutool trace` (glyph, advance, text) and the characters of each page against `pdftotext -raw`.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pdfrender/font/shown_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font {
namespace {

namespace pt = tavry::pdfrender::testing;
using testing::Shown;
using testing::TraceGlyph;

constexpr int kMaxPages = 10;
// mutool prints advances with about seven digits.
constexpr double kAdvanceTolerance = 1e-3;

struct Case {
  const char* file;
  // Fonts whose codes give text the ordinary way, where the page's characters must match
  // pdftotext's.
  bool simple;
};

const Case kCases[] = {
    {"safedocs/Miscellaneous Targeted Test PDFs/FontinsideType3insideType3.pdf", false},
    {"pdf-differences/Type3WordSpacing/Type3Test.pdf", false},
    {"poppler-test/unittestcases/type3.pdf", false},
    {"poppler-test/unittestcases/truetype.pdf", true},
    {"poppler-test/unittestcases/russian.pdf", true},
    // pdftotext gives the ActualText of its marked content instead of the shown characters.
    {"poppler-test/unittestcases/WithActualText.pdf", false},
    {"poppler-test/unittestcases/searchAcrossLines.pdf", true},
    {"poppler-test/unittestcases/deseret.pdf", true},
    {"poppler-test/tests/encoding.pdf", false},
    {"pdf-differences/VerticalText/VerticalText.pdf", false},
};

// Fonts whose /Widths differ from their programs' advances, where mutool reports the program's:
// the file's widths are what text advances by.
const char* const kProgramAdvances[] = {"TMZVVM+NimbusMonL-Regu-Extend_850"};

bool Digits(const std::string& s) {
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == s.npos;
}

// Whether mutool's glyph (a name, or a number where it has none) is ours for the code: the code
// itself for a Type 3 font, else the glyph id.
// A composite font without a program is drawn with a face whose glyph ids are not the file's.
bool SameGlyph(const Shown& s, const std::string& theirs) {
  if (s.font->composite && (s.font->prog == nullptr || s.font->cid_sub != nullptr)) return true;
  if (Digits(theirs)) {
    const int64_t n = std::stoll(theirs);
    return s.font->Type3() ? n == s.code : n == s.font->GID(s.code);
  }
  return s.font->GlyphName(s.code) == theirs;
}

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune r = base::DecodeRune(s, i);
    out.push_back(r.rune);
    i += r.width;
  }
  return out;
}

// The page's characters other than white space and controls, each once per occurrence.
std::map<char32_t, int> Bag(const std::string& utf8) {
  std::map<char32_t, int> bag;
  for (char32_t c : Runes(utf8)) {
    if (c > 32 && c != 0xA0 && c != 0xFFFD) bag[c]++;
  }
  return bag;
}

struct Counts {
  int common = 0, got = 0, want = 0;
  void Add(const std::map<char32_t, int>& ours, const std::map<char32_t, int>& theirs) {
    for (const auto& [c, n] : ours) {
      got += n;
      auto it = theirs.find(c);
      if (it != theirs.end()) common += std::min(n, it->second);
    }
    for (const auto& [c, n] : theirs) want += n;
  }
  double F1() const {
    if (got == 0 && want == 0) return 1;
    return got + want == 0 ? 0 : 2.0 * common / (got + want);
  }
};

// Every shown glyph of the file's first pages against mutool's, and the characters against
// pdftotext's; `simple` files must reach an F1 of 0.98.
void CheckFile(const std::filesystem::path& path, const Case& c) {
  const std::string bytes = pt::ReadFile(path);
  if (bytes.empty()) return;
  auto file = xref::File::Open(bytes);
  ASSERT_TRUE(file.ok()) << c.file;
  auto doc = doc::Doc::Open(**file);
  ASSERT_TRUE(doc.ok()) << c.file;
  {
    Cache cache;
    int glyphs = 0, named = 0, advanced = 0, texts = 0, texts_same = 0, failures = 0;
    Counts chars;
    const auto& pages = (*doc)->Pages();
    for (int i = 0; i < std::min<int>(static_cast<int>(pages.size()), kMaxPages); ++i) {
      std::vector<Shown> ours = testing::ShownCodes(**doc, pages[i], cache);
      auto poppler = pt::RunCommand(fmt::format("timeout 20 pdftotext -raw -f {0} -l {0} {1} -",
                                                i + 1, pt::ShellQuote(path)));
      std::string text;
      for (const Shown& s : ours) text += testing::Utf8(s.font->Unicode(s.code));
      const std::map<char32_t, int> poppler_bag = Bag(poppler.out);
      if (poppler.status == 0) chars.Add(Bag(text), poppler_bag);
      auto theirs = testing::TraceGlyphs(path, i + 1);
      if (!theirs) continue;
      if (theirs->size() != ours.size()) {
        ADD_FAILURE() << c.file << " page " << i + 1 << ": mutool shows " << theirs->size()
                      << " glyphs, we " << ours.size();
        continue;
      }
      for (size_t k = 0; k < ours.size(); ++k) {
        const Shown& s = ours[k];
        const TraceGlyph& t = (*theirs)[k];
        ++glyphs;
        const bool name_ok = SameGlyph(s, t.glyph);
        const bool adv_ok =
            s.font->Vertical() ||
            std::ranges::find(kProgramAdvances, s.font->name) != std::end(kProgramAdvances) ||
            std::abs(s.font->Width(s.code) - t.adv) <= kAdvanceTolerance;
        named += name_ok;
        advanced += adv_ok;
        // Text is compared where poppler has the same character on the page; a Type 3 font
        // without a ToUnicode map has no text of ours to compare.
        std::vector<char32_t> runes = Runes(t.unicode);
        const bool judged = runes.size() == 1 && poppler_bag.contains(runes[0]) &&
                            !(s.font->Type3() && s.font->ti.to_uni == nullptr);
        const std::string our_text = testing::Utf8(s.font->Unicode(s.code));
        texts += judged;
        texts_same += judged && our_text == t.unicode;
        const bool ok = name_ok && adv_ok && (!judged || our_text == t.unicode);
        if (!ok && ++failures <= 5) {
          ADD_FAILURE() << c.file << " page " << i + 1 << " glyph " << k << " code " << s.code
                        << " in " << t.font << ": mutool " << t.glyph << " adv " << t.adv << " \""
                        << t.unicode << "\"; ours " << s.font->GlyphName(s.code) << "/gid "
                        << s.font->GID(s.code) << " adv " << s.font->Width(s.code) << " \""
                        << our_text << "\"";
        }
      }
    }
    std::printf("%s: %d glyphs, %d names, %d advances agree; text %d of %d; chars F1 %.4f\n",
                c.file, glyphs, named, advanced, texts_same, texts, chars.F1());
    if (c.simple) {
      EXPECT_GE(chars.F1(), 0.98) << c.file;
    }
  }
}

bool HaveTools() { return pt::HaveTool("mutool") && pt::HaveTool("pdftotext"); }

TEST(ShownOracle, FixtureGlyphsAgreeWithMutoolAndPdftotext) {
  std::optional<std::filesystem::path> dir = pt::Fixtures("pdf");
  if (!dir || !HaveTools()) GTEST_SKIP() << "fixtures, mutool or pdftotext missing";
  for (const Case& c : kCases) CheckFile(*dir / c.file, c);
}

// A file mutool writes itself: an embedded TrueType font, a CJK font under a named CMap and one
// of the standard fourteen.
TEST(ShownOracle, MutoolCreatedGlyphsAgree) {
  const char kTrueType[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!HaveTools() || !std::filesystem::exists(kTrueType)) {
    GTEST_SKIP() << "mutool, pdftotext or Liberation Sans missing";
  }
  const std::filesystem::path dir =
      fmt::format("{}/shown_oracle-{}", ::testing::TempDir(), getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream page(dir / "page.txt");
    page << "%%MediaBox 0 0 300 200\n%%Font F1 " << kTrueType
         << "\n%%CJKFont F2 ja\n%%Font F3 Times-Roman\n"
            "BT /F1 12 Tf 10 150 Td (Hello, world) Tj ET\n"
            "BT /F2 12 Tf 10 100 Td <304230443046> Tj ET\n"
            "BT /F3 12 Tf 10 50 Td [(Times) -250 (text)] TJ ET\n";
  }
  const std::string out = (dir / "out.pdf").string();
  auto r = pt::RunCommand("mutool create -o " + pt::ShellQuote(out) + " " +
                          pt::ShellQuote((dir / "page.txt").string()) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  CheckFile(out, {"mutool create", true});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavry::pdfrender::font
