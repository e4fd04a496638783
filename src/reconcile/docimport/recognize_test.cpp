/*
 * Runs recognition passes over an in-memory vault filled by real document imports, with a scripted
 * model in place of a recogniser. The Recognition fixture builds PDFs from text pages and drawn
 * scans, and its tests follow the marks a pass leaves: the "ocr" attribute, the replaced index
 * reference and the OcrNotScans entries. They compare ScansWaiting with what passes then read, and
 * call SetPageText directly for results that come late. A separate test wraps JBIG2 fixtures as
 * PDF pages and checks only that they are found as scans.
 */
#include "reconcile/docimport/recognize.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ocr/scripted_model_test_util.h"
#include "pagerender/index.h"
#include "pagerender/sample_pdf_test_util.h"
#include "pdfrender/jbig2/embed_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/page_text.h"
#include "thumb/picture.h"

namespace tavry::reconcile::docimport {
namespace {

using ocr::testing::ScriptedModel;
using pagerender::testing::SamplePage;
using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;
using ::testing::ElementsAre;

// A page of a white scan, 200 by 100 pixels over 612 by 792 points, with one black line of text
// at x 10 to 50 and y 10 to 20 pixels from the top left.
SamplePage ScanPage() {
  SamplePage p;
  std::vector<uint8_t> pixels(3 * 200 * 100, 255);
  // Three bytes make a pixel: row 10 starts its line at byte 3 * (200 * 10 + 10) = 6030 and
  // blackens 120 bytes, which is 40 pixels.
  for (int y = 10; y < 20; ++y) std::fill_n(&pixels[3 * (200 * y + 10)], 3 * 40, 0);
  p.image = *thumb::EncodeJpeg({200, 100, std::move(pixels)}, 95);
  p.image_keys = pagerender::testing::JpegKeys(200, 100);
  p.content = pagerender::testing::FullPageImage(p);
  return p;
}

// Each test starts with an empty vault, so the counts it expects come from its own imports alone.
class Recognition : public ::testing::Test {
 protected:
  // Imports a document of `scans` scanned pages after `texts` pages of text.
  std::string Import(int scans, int texts = 0, std::string name = "Scan.pdf") {
    std::vector<SamplePage> pages;
    for (int i = 0; i < texts; ++i)
      pages.push_back({612, 792, TextAt(72, 700, 12, "a page of text with words")});
    for (int i = 0; i < scans; ++i) pages.push_back(ScanPage());
    ImportOutcome out = ImportDocument(vault_, testing::Request(SamplePdf(pages), name));
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(out.err.ok()) << out.err.error().Text();
    return out.path;
  }

  MemoryVault vault_;
  // Reads "hi" off the line of every scan.
  ScriptedModel model_{{"hi"}};
  // Holds only a pointer to model_, which is declared first and so outlives it.
  PageReader reader_{"tmpl", &model_, {}};
};

TEST_F(Recognition, ReadsEachScanOnceAndMarksItsReader) {
  // Text pages come first in the document: page 0 is text, pages 1 and 2 are scans.
  const std::string path = Import(2, 1);
  EXPECT_EQ(ScansWaiting(vault_, {}), 2);
  PassOutcome pass = RecognizePagesIn(vault_, {}, {}, 0, nullptr, reader_);
  ASSERT_TRUE(pass.err.ok()) << pass.err.error().Text();
  EXPECT_EQ(pass.progress.done, 2);
  EXPECT_EQ(pass.progress.left, 0);
  std::vector<canvas::Element> pages = testing::PagesOf(vault_, path);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Get("ocr"), "");
  EXPECT_EQ(pages[1].Get("ocr"), "tmpl");
  std::optional<pagerender::Index> ix = PageIndex(vault_, pages[1].Get("ix"));
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->text, "hi");
  // 200 pixels across 612 points, 100 down 792: the line spans 30.6 to 153, and 712.8 down to
  // 633.6, give or take the growth of a found region (8 pixels).
  ASSERT_EQ(ix->boxes.size(), 2u);
  // Only growth outwards is bounded. Eight pixels are 24.48 points across and 63.36 down, so a box
  // may reach from 6.12 to 177.48 across and from 570.24 to 776.16 up the page.
  for (const pagerender::Rect& r : ix->boxes) {
    EXPECT_GE(r.left, 30.6 - 8 * 3.06);
    EXPECT_LE(r.right, 153 + 8 * 3.06);
    EXPECT_GE(r.bottom, 633.6 - 8 * 7.92);
    EXPECT_LE(r.top, 712.8 + 8 * 7.92);
  }
  EXPECT_LT(ix->boxes[0].left, ix->boxes[1].left);
  EXPECT_EQ(NotePageText(vault_, path), "a page of text with words\n\nhi\n\nhi");

  // The marks just written take both scans out of the selection, so neither the count nor a second
  // pass finds them.
  EXPECT_EQ(ScansWaiting(vault_, {}), 0);
  EXPECT_EQ(RecognizePagesIn(vault_, {}, {}, 0, nullptr, reader_).progress.done, 0);
}

TEST_F(Recognition, ALimitLeavesTheRestWaiting) {
  Import(6);
  PassOutcome pass = RecognizePagesIn(vault_, {}, {}, 4, nullptr, reader_);
  EXPECT_EQ(pass.progress.done, 4);
  EXPECT_EQ(pass.progress.left, 2);
  EXPECT_EQ(ScansWaiting(vault_, {}), 2);
  int asked = 0;
  // A limit of 0 sets no bound, so stop alone decides here: its first answer is 1 > 1, no, and one
  // page is read; its second is 2 > 1, yes, and the other is left.
  pass = RecognizePagesIn(
      vault_, {}, {}, 0, [&] { return ++asked > 1; }, reader_);
  EXPECT_EQ(pass.progress.done, 1);
  EXPECT_EQ(pass.progress.left, 1);
}

// The same scanned page is put on three boards, so what differs is the board or its folder, not
// the page.
TEST_F(Recognition, OnlyWritableDocumentBoardsAreRead) {
  Import(1, 0, "Kept.pdf");
  const std::string plain = "Imports/Plain.svg";
  ASSERT_TRUE(vault_.CreateNoteWithHead(plain, "", testing::PlanAs("Plain", "s", "").text).ok());
  const std::string other = "Shared/Scan.svg";
  ASSERT_TRUE(vault_.CreateNoteWithHead(other, "", testing::PlanAs("Other", "s").text).ok());
  // Give both the pages of the imported document.
  std::vector<canvas::Element> pages = testing::PagesOf(vault_, "Imports/Kept.svg");
  ASSERT_TRUE(vault_.AddPages(pages, *vault_.IDForPath(plain)).ok());
  ASSERT_TRUE(vault_.AddPages(pages, *vault_.IDForPath(other)).ok());
  vault_.SetFolderReadOnly("Shared");
  EXPECT_EQ(ScansWaiting(vault_, {}), 1);
  // Naming the paths outright doesn't get round the tests on board and folder. "Nope.svg" has no
  // id in the index and drops out before the pass starts.
  PassOutcome pass = RecognizePagesIn(vault_, {}, {plain, other, "Imports/Kept.svg", "Nope.svg"}, 0,
                                      nullptr, reader_);
  EXPECT_EQ(pass.progress.done, 1);
  EXPECT_EQ(testing::PagesOf(vault_, plain)[0].Get("ocr"), "");
}

TEST_F(Recognition, TextPagesAreRememberedAndMissingAttachmentsTriedAgain) {
  const std::string path = Import(1, 1);
  std::vector<canvas::Element> pages = testing::PagesOf(vault_, path);
  // Must be built exactly as PagesToRead builds its key, NUL included, or the lookup below would
  // miss the entry.
  const std::string text_key =
      std::string(pages[0].Get("ix")) + '\0' + std::string(pages[0].Get("tiles"));
  // Cuts the tile's text at its last '@', leaving the asset reference alone.
  const std::string picture(pages[1].Get("tiles").substr(0, pages[1].Get("tiles").rfind('@')));
  const std::string held = *vault_.StoredAsset(picture);
  vault_.ForgetAsset(picture);
  // Nothing waits, for two different reasons: the text page fails Scan and is remembered, while
  // the scan is passed over for want of its picture and is not.
  EXPECT_EQ(ScansWaiting(vault_, {}), 0);
  EXPECT_TRUE(vault_.OcrNotScans().Contains(text_key));
  // Storing the same bytes again must give the reference the page already names; only then does
  // the page find its picture and count once more.
  ASSERT_TRUE(ImportPageAsset(vault_, held, "application/vnd.tavry.pdfpage", ".pdfpage").ok());
  EXPECT_EQ(ScansWaiting(vault_, {}), 1);
}

TEST_F(Recognition, RefusalsAndReadOnlyVaults) {
  // Leaves one scan waiting, so the zeros below come from the refusals and not from an empty
  // vault.
  Import(1);
  EXPECT_EQ(RecognizePagesIn(vault_, {}, {}, 0, nullptr, {"tmpl", nullptr, {}}).err.error().Text(),
            "reconcile: RecognizePages needs a model and its name");
  EXPECT_EQ(RecognizePagesIn(vault_, {}, {}, 0, nullptr, {"", &model_, {}}).err.error().Text(),
            "reconcile: RecognizePages needs a model and its name");
  vault_.SetReadOnly(true);
  PassOutcome pass = RecognizePagesIn(vault_, {}, {}, 0, nullptr, reader_);
  EXPECT_TRUE(pass.err.ok());
  EXPECT_EQ(pass.progress.done + pass.progress.left, 0);
  EXPECT_EQ(ScansWaiting(vault_, {}), 0);
  // Has to be undone before closing: a read-only vault returns early without an error, and the
  // closing error would not be reached.
  vault_.SetReadOnly(false);
  vault_.Close();
  EXPECT_EQ(RecognizePagesIn(vault_, {}, {}, 0, nullptr, reader_).err.error().Text(),
            "reconcile: the vault is closing");
}

// A result names the index its reading started from; SetPageText reports success either way, so
// the page's attributes show whether it was taken.
TEST_F(Recognition, AResultForAPageThatChangedIsDropped) {
  const std::string path = Import(1);
  const std::string id = *vault_.IDForPath(path);
  canvas::Element page = testing::PagesOf(vault_, path)[0];
  // The page does not have this index, so the result is dropped and "ocr" stays empty.
  ASSERT_TRUE(vault_.SetPageText({{page.id, "tavry-asset:stale", "new", "tmpl"}}, id).ok());
  EXPECT_EQ(testing::PagesOf(vault_, path)[0].Get("ocr"), "");
  ASSERT_TRUE(vault_.SetPageText({{page.id, std::string(page.Get("ix")), "new", "tmpl"}}, id).ok());
  EXPECT_EQ(testing::PagesOf(vault_, path)[0].Get("ix"), "new");
  // Read once: a second result for the page changes nothing.
  ASSERT_TRUE(vault_.SetPageText({{page.id, "new", "newer", "tmpl2"}}, id).ok());
  EXPECT_EQ(testing::PagesOf(vault_, path)[0].Get("ocr"), "tmpl");
}

// The page size a JBIG2 page stream states in its page information segment (type 48); nothing
// when the first segment is not one.
std::optional<std::pair<int, int>> Jbig2PageSize(const std::vector<uint8_t>& s) {
  if (s.size() < 6 || (s[4] & 63) != 48) return std::nullopt;
  const size_t referred = s[5] >> 5;  // short form only: page information refers to nothing
  const size_t page = (s[4] & 64) ? 4 : 1;
  // Segment number, flags, reference count, page association and data length come before the data.
  // With a one-byte page association the data starts at 11, and 19 bytes are needed to hold width
  // and height; with a four-byte one these are 14 and 22.
  const size_t data = 4 + 1 + 1 + referred + page + 4;
  if (referred != 0 || s.size() < data + 8) return std::nullopt;
  // Reads four bytes, highest first. A height of all one bits, which stands for unknown, comes out
  // as -1.
  auto u32 = [&](size_t at) {
    return int(uint32_t{s[at]} << 24 | uint32_t{s[at + 1]} << 16 | uint32_t{s[at + 2]} << 8 |
               s[at + 3]);
  };
  return std::make_pair(u32(data), u32(data + 4));
}

// JBIG2 pages of the shared fixtures, each embedded as a PDF would hold it and drawn over a
// whole page: each is found as a scan.
TEST(JbigScans, AreFoundAsScans) {
  std::optional<std::filesystem::path> dir = pdfrender::testing::Fixtures("jbig2");
  if (!dir) GTEST_SKIP() << "the JBIG2 fixtures are absent";
  int found = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(*dir)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".jb2" && ext != ".jbig2") continue;
    const std::string file = pdfrender::testing::ReadFile(e.path());
    auto [stream, globals] = jbig2::Embed(std::vector<uint8_t>(file.begin(), file.end()));
    std::optional<std::pair<int, int>> size = Jbig2PageSize(stream);
    // Pages of unknown height are striped; their size is not in the first segment.
    if (!size || size->first <= 0 || size->second <= 0 || size->second == -1) continue;
    SamplePage p;
    p.image.assign(stream.begin(), stream.end());
    p.globals.assign(globals.begin(), globals.end());
    p.image_keys = fmt::format("/Width {} /Height {} /ImageMask true /Filter /JBIG2Decode",
                               size->first, size->second);
    p.content = pagerender::testing::FullPageImage(p);
    // A fresh vault for each fixture, so the expected count of 1 can only come from this page.
    MemoryVault vault;
    ImportOutcome out = ImportDocument(vault, testing::Request(SamplePdf({p}), "scan.pdf"));
    ASSERT_TRUE(out.err.ok()) << e.path() << ": " << out.err.error().Text();
    EXPECT_EQ(ScansWaiting(vault, {}), 1) << e.path();
    ++found;
  }
  // Fixtures without a usable size are skipped above; this floor keeps the test from passing when
  // nearly all of them are.
  EXPECT_GT(found, 10);
}

}  // namespace
}  // namespace tavry::reconcile::docimport
