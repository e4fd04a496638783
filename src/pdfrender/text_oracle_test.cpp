// The character list against poppler and MuPDF: each page's words in reading order against
// `pdftotext -raw`, where pdftotext and `mutool draw -F txt` agree with each other.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using testing::RunCommand;
using testing::ShellQuote;

constexpr int kMaxPages = 10;

const char* const kFiles[] = {
    "poppler-test/unittestcases/searchAcrossLines.pdf",
    "poppler-test/unittestcases/orientation.pdf",
    "poppler-test/unittestcases/type3.pdf",
    "poppler-test/unittestcases/truetype.pdf",
    "poppler-test/unittestcases/WithActualText.pdf",
    "poppler-test/unittestcases/russian.pdf",
    "poppler-test/unittestcases/deseret.pdf",
    "poppler-test/tests/encoding.pdf",
    "pdf-differences/Type3WordSpacing/Type3Test.pdf",
    "pdf-differences/VerticalText/VerticalText.pdf",
    "pdf-differences/TextClipModeChanges/TextClipModeChanges.pdf",
    "pdf-differences/NegativeFontSize/NegativeFontSize.pdf",
    // Fonts without programs and without widths, advancing by the substitute faces' metrics.
    "poppler-test/tests/text.pdf",
    "poppler-test/tests/fonts.pdf",
};

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// F1 of the two bags of words; 1 when both are empty.
double F1(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got.empty() && want.empty()) return 1;
  std::map<std::string, int> bag;
  for (const std::string& w : want) bag[w]++;
  int common = 0;
  for (const std::string& w : got) {
    if (auto it = bag.find(w); it != bag.end() && it->second > 0) {
      it->second--;
      common++;
    }
  }
  if (common == 0) return 0;
  const double p = static_cast<double>(common) / static_cast<double>(got.size());
  const double r = static_cast<double>(common) / static_cast<double>(want.size());
  return 2 * p * r / (p + r);
}

// Every character of the list is one code point: a surrogate half is a fault.
std::string PageText(const Page& page) {
  std::string out;
  for (const Char& c : page.chars) {
    const auto r = static_cast<char32_t>(c.rune);
    EXPECT_FALSE(r >= 0xD800 && r < 0xE000) << "a surrogate half in the character list";
    if (r == 13 || r == 10) {
      out += '\n';
    } else if (r >= 32) {
      base::AppendRune(out, r);
    }
  }
  return out;
}

TEST(TextOracle, ReadingOrderAgreesWithPdftotext) {
  auto dir = testing::Fixtures("pdf");
  if (!dir || !testing::HaveTool("pdftotext") || !testing::HaveTool("mutool")) {
    GTEST_SKIP() << "fixtures, pdftotext or mutool missing";
  }
  int checked = 0;
  for (const std::string name : kFiles) {
    const auto file = *dir / name;
    const std::string bytes = testing::ReadFile(file);
    if (bytes.empty()) continue;
    auto doc = OpenBytes(bytes);
    if (!doc.ok()) {
      ADD_FAILURE() << name << ": " << doc.error().Text();
      continue;
    }
    const std::string q = ShellQuote(file.string());
    for (int i = 0; i < std::min((*doc)->NumPages(), kMaxPages); i++) {
      auto page = (*doc)->Convert({}, i);
      ASSERT_TRUE(page.ok()) << name;
      auto poppler =
          RunCommand(fmt::format("timeout 20 pdftotext -raw -f {0} -l {0} {1} -", i + 1, q));
      auto mupdf = RunCommand(
          fmt::format("timeout 20 mutool draw -q -F txt -o - {} {} 2>/dev/null", q, i + 1));
      if (poppler.status != 0 || mupdf.status != 0) continue;
      // A word hyphenated at a line end is one word in our text.
      const auto want = Words(std::regex_replace(poppler.out, std::regex("-\n"), ""));
      const double peers = F1(Words(mupdf.out), want);
      const double ours = F1(Words(PageText(*page)), want);
      std::printf("text %s page %d: ours %.3f, mutool %.3f (%zu words)\n", name.c_str(), i + 1,
                  ours, peers, want.size());
      if (peers >= 0.95) {
        checked++;
        EXPECT_GE(ours, 0.95) << name << " page " << i + 1 << ":\n" << PageText(*page);
      }
    }
  }
  RecordProperty("pages", checked);
}

struct Placed {
  std::string c;  // one character in UTF-8
  double x = 0, y = 0;
};

// The characters of `mutool draw -F stext` with their origins, y down from the page's top.
std::vector<Placed> MutoolChars(const std::string& xml) {
  std::vector<Placed> out;
  static const std::regex ch(
      R"re(<char [^>]*x="([-0-9.e]+)" y="([-0-9.e]+)"[^>]* c="([^"]*)"/>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), ch); it != std::sregex_iterator();
       ++it) {
    std::string c = (*it)[3];
    static const std::map<std::string, std::string> kEntities = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    if (auto e = kEntities.find(c); e != kEntities.end()) {
      c = e->second;
    } else if (c.starts_with("&#x")) {
      std::string u;
      base::AppendRune(u, static_cast<char32_t>(std::stoul(c.substr(3), nullptr, 16)));
      c = u;
    }
    out.push_back({c, std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return out;
}

// Upright pages whose crop box starts at the origin, so that mutool's y is the height less ours.
const char* const kPlacedFiles[] = {
    "poppler-test/unittestcases/truetype.pdf",
    "poppler-test/unittestcases/searchAcrossLines.pdf",
    "poppler-test/unittestcases/russian.pdf",
};

TEST(TextOracle, OriginsAgreeWithMutool) {
  auto dir = testing::Fixtures("pdf");
  if (!dir || !testing::HaveTool("mutool")) GTEST_SKIP() << "fixtures or mutool missing";
  for (const char* name : kPlacedFiles) {
    const auto file = *dir / name;
    const std::string bytes = testing::ReadFile(file);
    auto doc = OpenBytes(bytes);
    ASSERT_TRUE(doc.ok()) << name;
    auto page = (*doc)->Convert({}, 0);
    auto info = (*doc)->PageInfo(0);
    ASSERT_TRUE(page.ok() && info.ok()) << name;
    auto mupdf = RunCommand("timeout 20 mutool draw -q -F stext -o - " + ShellQuote(file.string()) +
                            " 1 2>/dev/null");
    if (mupdf.status != 0) continue;
    const std::vector<Placed> theirs = MutoolChars(mupdf.out);
    // Each of our glyph characters is matched with the next equal one of mutool's within a few.
    size_t next = 0, matched = 0, close = 0, ours = 0;
    for (const Char& c : page->chars) {
      if (c.generated || c.rune <= 32) continue;
      ours++;
      std::string u;
      base::AppendRune(u, static_cast<char32_t>(c.rune));
      for (size_t k = next; k < std::min(theirs.size(), next + 8); k++) {
        if (theirs[k].c != u) continue;
        matched++;
        const bool near = std::abs(theirs[k].x - c.origin.x) <= 0.5 &&
                          std::abs(theirs[k].y - (info->height - c.origin.y)) <= 0.5;
        close += near;
        if (!near) {
          std::printf("  %s at %.2f %.2f, mutool %.2f %.2f\n", u.c_str(), c.origin.x,
                      info->height - c.origin.y, theirs[k].x, theirs[k].y);
        }
        next = k + 1;
        break;
      }
    }
    std::printf("origins %s: %zu of ours, %zu matched, %zu within 0.5 pt\n", name, ours, matched,
                close);
    EXPECT_GE(matched, ours * 9 / 10) << name;
    // The letters of a split ligature all stand at the ligature's origin; mutool spreads them.
    EXPECT_GE(close * 100, matched * 99) << name;
  }
}

// Only painted text enters the list: not optional content that is off, nor a form drawn through
// clips that cut it away whole; invisible text (as scanned pages carry) stays. mutool reads such a
// page so; pdftotext lists clipped text too.
TEST(TextOracle, OnlyDrawnTextAsMutool) {
  if (!testing::HaveTool("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string helvetica = "<< /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  xref::testing::PdfBuilder b;
  b.Obj(1,
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> "
        ">> >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font " +
            helvetica + " /Properties << /Off 5 0 R >> /XObject << /X 6 0 R >> >> >>");
  b.Obj(4, xref::testing::StreamBody(
               "",
               "BT /F 12 Tf 72 700 Td (Seen) Tj ET /OC /Off BDC BT /F 12 Tf 72 680 Td "
               "(Hidden) Tj ET EMC q 1 0 0 1 72 600 cm /X Do Q q 0 0 10 10 re W n 1 0 0 1 "
               "300 300 cm /X Do Q q 0 0 10 10 re W n 1 0 0 1 400 300 cm /X Do Q BT 3 Tr /F "
               "12 Tf 72 560 Td (Ghost) Tj ET"));
  b.Obj(5, "<< /Type /OCG /Name (Off) >>");
  b.Obj(6, xref::testing::StreamBody(
               "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font " + helvetica +
                   " >>",
               "BT /F 12 Tf 0 5 Td (Form) Tj ET"));
  const std::string pdf = b.WithTable("/Root 1 0 R");
  auto doc = OpenBytes(pdf);
  ASSERT_TRUE(doc.ok());
  auto page = (*doc)->Convert({}, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(Words(PageText(*page)), (std::vector<std::string>{"Seen", "Form", "Ghost"}));
  const std::string path = testing::WriteTempFile("only_drawn_text", pdf);
  ASSERT_FALSE(path.empty());
  auto mupdf =
      RunCommand("timeout 20 mutool draw -q -F txt -o - " + ShellQuote(path) + " 1 2>/dev/null");
  std::remove(path.c_str());
  ASSERT_EQ(mupdf.status, 0);
  EXPECT_EQ(Words(PageText(*page)), Words(mupdf.out));
}

}  // namespace
}  // namespace tavry::pdfrender
