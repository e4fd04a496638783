/*
 * Checks text search and text joining at three levels: the bare matcher on strings, whole
 * documents assembled from hand-made indexes whose boxes can be worked out on paper, and a really
 * imported PDF compared with pdftotext. The hand-built cases go through a MemoryVault, so
 * attachments can be dropped to see how reading copes.
 */
#include "reconcile/docimport/page_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pagerender/sample_pdf_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "reconcile/docimport/import_test_util.h"

namespace tavry::reconcile::docimport {
namespace {

using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(Occurrences, FindsNonOverlappingMatchesByCodePoint) {
  struct Case {
    const char* text;
    const char* query;
    std::vector<std::pair<size_t, size_t>> want;
  };
  // The accented row tells code points from bytes: its second word starts at position 4 but at
  // byte 6. The last row shows an invalid byte taking one position; its literal is split because
  // "ab" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"aaaa", "aa", {{0, 2}, {2, 4}}},
      {"abababab", "abab", {{0, 4}, {4, 8}}},
      {"Total TOTAL total", "total", {{0, 5}, {6, 11}, {12, 17}}},
      {"\xc3\x89t\xc3\xa9 \xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", {{0, 3}, {4, 7}}},
      {"aabaabaaab", "aaab", {{6, 10}}},
      {"abc", "", {}},
      {"ab", "abc", {}},
      {"\xff"
       "ab",
       "ab",
       {{1, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Occurrences(c.text, c.query), c.want) << c.text;
}

// A document whiteboard built by hand: each page an index of the given text with one box a
// character (the i-th of a line spans x from 10 i to 10 i + 8, the first line y from 700 to 712,
// each further line 20 lower).
class HandBuilt : public ::testing::Test {
 protected:
  std::string Board(const std::vector<std::string>& texts, const std::string& kind = "document") {
    // A fresh number for each board, since creating a note at a path already taken fails.
    const std::string path = "Imports/Hand " + std::to_string(next_++) + ".svg";
    EXPECT_TRUE(
        vault_.CreateNoteWithHead(path, "", testing::PlanAs("Hand", "src", kind).text).ok());
    std::vector<canvas::Element> pages;
    std::vector<std::string> keys = canvas::PagesBelow({}, static_cast<int64_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      pagerender::Index ix{.box = {612, 792}, .text = texts[i], .boxes = {}};
      double col = 0, y = 700;
      for (size_t at = 0; at < texts[i].size();) {
        base::DecodedRune r = base::DecodeRune(texts[i], at);
        at += r.width;
        // One box per code point, line feeds included, so that match positions index the boxes
        // directly. The line feed gets its box at the end of its line, before col and y move on.
        ix.boxes.push_back({10 * col, y, 10 * col + 8, y + 12});
        ++col;
        if (r.rune == '\n') col = 0, y -= 20;
      }
      std::string ref = *ImportPageAsset(vault_, *ix.MarshalBinary(), kPageTextMedia, kPageTextExt);
      refs_.push_back(ref);
      // Page tops lie 816 apart, which leaves 24 between pages 792 high; the third page starts at
      // 1632.
      canvas::Element e = canvas::NewPage(canvas::NewID(), static_cast<int64_t>(i + 1), "pic", ref,
                                          1, 0, 816.0 * i, 612, 792);
      e.z = keys[i];
      pages.push_back(e);
    }
    EXPECT_TRUE(vault_.AddPages(pages, *vault_.IDForPath(path)).ok());
    return path;
  }

  MemoryVault vault_;
  // Index references in the order the pages were made, across all boards of one test.
  std::vector<std::string> refs_;
  int next_ = 0;
};

// "Total" spans characters 0 to 4, so x runs from 0 to 4 * 10 + 8 = 48, and y is 792 - 712 = 80
// below the page top. "TOTAL" on page 3 starts at character 7, hence x = 70.
TEST_F(HandBuilt, HitsComeInPageAndTextOrderInBoardUnits) {
  const std::string path = Board({"Total due", "nothing", "total, TOTAL"});
  std::vector<DocumentHit> hits = FindInDocument(vault_, path, "  ToTaL ");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (DocumentHit{1, 0, 80, 48, 12}));
  EXPECT_EQ(hits[1], (DocumentHit{3, 0, 1632 + 80, 48, 12}));
  EXPECT_EQ(hits[2], (DocumentHit{3, 70, 1632 + 80, 48, 12}));
  EXPECT_TRUE(FindInDocument(vault_, path, "   ").empty());
  EXPECT_TRUE(FindInDocument(vault_, "Imports/None.svg", "total").empty());
}

// The box is the union of three: "b" (x 10 to 18), the line feed (20 to 28) and "c" on the lower
// line (0 to 8, y 680 to 692). That gives x from 0 to 28 and a height of 712 - 680 = 32.
TEST_F(HandBuilt, AMatchAcrossALineBreakCoversBothLines) {
  const std::string path = Board({"ab\ncd"});
  std::vector<DocumentHit> hits = FindInDocument(vault_, path, "b\nc");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (DocumentHit{1, 0, 80, 28, 32}));
}

// The three texts differ, so each page has an attachment of its own and can lose it alone.
TEST_F(HandBuilt, PageTextJoinsThePagesReadAndSkipsTheOthers) {
  const std::string path = Board({"one", "two", "three"});
  EXPECT_EQ(NotePageText(vault_, path), "one\n\ntwo\n\nthree");
  vault_.ForgetAsset(refs_[1]);
  EXPECT_EQ(NotePageText(vault_, path), "one\n\nthree");
  // Asked before refs_[0] is forgotten, because its count would vanish with it.
  EXPECT_GT(vault_.Uses(refs_[0]), 0);
  vault_.ForgetAsset(refs_[0]);
  vault_.ForgetAsset(refs_[2]);
  EXPECT_EQ(NotePageText(vault_, path), std::nullopt);
  const std::string empty = Board({"", "x"});
  EXPECT_EQ(NotePageText(vault_, empty), "\n\nx");
}

TEST_F(HandBuilt, OnlyDocumentBoardsAreRead) {
  const std::string path = Board({"total"}, "");
  EXPECT_EQ(NotePageText(vault_, path), std::nullopt);
  EXPECT_TRUE(FindInDocument(vault_, path, "total").empty());
}

// Page 1 supplies 300 hits, so page 2 is cut off after 200. An "x" stands at every second
// character, which puts the last hit, number 199 from zero, at character 398 and x = 3980.
TEST_F(HandBuilt, StopsAtFiveHundredHits) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "x ";
  const std::string path = Board({many, many});
  std::vector<DocumentHit> hits = FindInDocument(vault_, path, "x");
  ASSERT_EQ(hits.size(), 500u);
  EXPECT_EQ(hits[299].page, 1);
  EXPECT_EQ(hits[300], (DocumentHit{2, 0, 816 + 80, 8, 12}));
  EXPECT_EQ(hits[499].x, 10.0 * 2 * 199);
}

// Word boxes of pdftotext -bbox: x within 2 points of ours, and the same line.
TEST(FindInDocument, BoxesAgreeWithPdftotext) {
  using pdfrender::testing::RunCommand;
  if (RunCommand("command -v pdftotext").status != 0) GTEST_SKIP() << "pdftotext is missing";
  const std::string pdf = SamplePdf(
      {{612, 792,
        TextAt(72, 700, 12, "Invoice total due") + " " + TextAt(300, 400, 20, "Grand total")}});
  MemoryVault vault;
  ImportOutcome out = ImportDocument(vault, testing::Request(pdf));
  ASSERT_TRUE(out.err.ok());
  // The process id keeps test processes running side by side from sharing the file.
  const std::string file =
      ::testing::TempDir() + "find_oracle-" + std::to_string(getpid()) + ".pdf";
  // The unnamed stream closes at the end of this statement, so the bytes are on file before
  // pdftotext reads them.
  std::ofstream(file, std::ios::binary) << pdf;
  std::string html = RunCommand("pdftotext -bbox " + file + " -").out;
  std::remove(file.c_str());
  std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">total</word>)re");
  std::vector<std::array<double, 4>> want;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    want.push_back(
        {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  std::vector<DocumentHit> hits = FindInDocument(vault, out.path, "total");
  ASSERT_EQ(hits.size(), want.size());
  // Without this, a pattern that matched nothing and a search that found nothing would agree and
  // pass.
  ASSERT_EQ(hits.size(), 2u);
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_NEAR(hits[i].x, want[i][0], 2) << i;
    EXPECT_NEAR(hits[i].x + hits[i].w, want[i][2], 2) << i;
    // Only the vertical middle is compared, so the two boxes may differ in height but must lie on
    // the same line.
    const double mid = hits[i].y + hits[i].h / 2;
    EXPECT_GT(mid, want[i][1]) << i;
    EXPECT_LT(mid, want[i][3]) << i;
  }
}

}  // namespace
}  // namespace tavry::reconcile::docimport
