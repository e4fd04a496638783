/*
 * Runs whole imports of small generated PDFs against a vault in memory and reads the placed
 * elements and stored attachments back. The cases go from page order and batching, through storage
 * failures, captured pages and refused requests, to background imports, a vault that closes midway
 * and AddPages itself. Each test builds its own vault, so the tests need no order among
 * themselves. Errors are compared by their exact text, so changed wording in the import fails
 * here.
 */
#include "reconcile/docimport/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.h"
#include "pagerender/index.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/page_text.h"
#include "vault/assets.h"

namespace tavry::reconcile::docimport {
namespace {

using pagerender::testing::SamplePage;
using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::PagesOf;
using testing::Request;

std::string Pages(int n, double height = 792) {
  std::vector<SamplePage> pages;
  for (int i = 0; i < n; ++i) {
    pages.push_back({612, height, TextAt(72, 700, 12, "page " + std::to_string(i + 1))});
  }
  return SamplePdf(pages);
}

std::vector<std::string> Props(const std::vector<canvas::Element>& pages, std::string_view key) {
  std::vector<std::string> out;
  for (const canvas::Element& e : pages) out.emplace_back(e.Get(key));
  return out;
}

TEST(ImportDocument, OnePageBecomesOneLockedPageElement) {
  MemoryVault vault;
  // The file name is a Windows path: the title keeps only its last part, without the extension.
  ImportOutcome out = ImportDocument(vault, Request(Pages(1), "C:\\in\\Plan 2024.pdf"));
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  EXPECT_EQ(out.path, "Imports/Plan 2024.svg");
  std::vector<canvas::Element> pages = PagesOf(vault, out.path);
  ASSERT_EQ(pages.size(), 1u);
  const canvas::Element& e = pages[0];
  EXPECT_EQ(e.kind, "page");
  EXPECT_EQ(e.Get("pg"), "1");
  EXPECT_EQ(e.Get("p"), "0,0");
  EXPECT_EQ(e.Get("s"), "612,792");
  EXPECT_EQ(e.Get("lock"), "1");
  EXPECT_EQ(e.Get("rung"), "1");
  const std::string picture(e.Get("tiles").substr(0, e.Get("tiles").rfind('@')));
  EXPECT_THAT(picture, EndsWith(".pdfpage"));
  EXPECT_EQ(e.Get("tiles"), picture + "@792");
  EXPECT_TRUE(vault::ParseAssetRef(e.Get("ix")));
  EXPECT_EQ(e.Get("ix").size(), std::string("tavry-asset:").size() + 64);  // no extension
  EXPECT_TRUE(vault.StoredAsset(picture)->starts_with(pdfrender::compact::kCompactMagic));
  base::Result<pagerender::Index> ix = pagerender::UnmarshalIndex(*vault.StoredAsset(e.Get("ix")));
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ(ix->text, "page 1");
  EXPECT_EQ(ix->box, (pagerender::PageBox{612, 792}));
  EXPECT_THAT(vault.SnapshotsAsked(), ElementsAre(*vault.IDForPath(out.path)));
}

TEST(ImportDocument, StacksPagesInOrderAndCommitsTheFirstThreeOneByOne) {
  MemoryVault vault;
  std::vector<std::pair<int, int>> progress;
  DocumentImport req = Request(Pages(20));
  req.progress = [&](int done, int total) { progress.emplace_back(done, total); };
  ImportOutcome out = ImportDocument(vault, req);
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  std::vector<canvas::Element> pages = PagesOf(vault, out.path);
  ASSERT_EQ(pages.size(), 20u);
  // Each band is 792 + 24 = 816 units, so page 20 starts at 19 * 816 = 15504.
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Get("pg"), std::to_string(i + 1));
    EXPECT_EQ(pages[i].Get("p"), "0," + std::to_string(816 * i));
    if (i > 0) {
      EXPECT_LT(pages[i - 1].z, pages[i].z);
    }
  }
  EXPECT_EQ(vault.AddPagesCalls(), 5);  // pages 1, 2, 3, then 4 to 19, then 20
  ASSERT_EQ(progress.size(), 20u);
  EXPECT_EQ(progress.back(), std::make_pair(20, 20));
}

// A vault whose attachment store fails on one call.
class FailingStore : public MemoryVault {
 public:
  // fail_at counts ImportAsset calls from 1 over the vault's whole life; just that one call fails
  // and later ones go through.
  explicit FailingStore(int fail_at) : fail_at_(fail_at) {}
  base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                    std::string_view media) override {
    if (++calls_ == fail_at_) return base::Error::New("disk full");
    return MemoryVault::ImportAsset(bytes, media);
  }

 private:
  int fail_at_;
  std::atomic<int> calls_{0};
};

TEST(ImportDocument, APageThatCannotBeStoredLeavesItsBandEmpty) {
  struct Case {
    int fail_at;  // two attachments a page: picture, then text
    const char* error;
  };
  // Calls 1 and 2 store page 1. Failing call 3 loses page 2's picture and its text is not tried,
  // so page 3 uses calls 4 and 5; failing call 4 loses the text, and page 3 uses 5 and 6.
  const Case cases[] = {{3, "reconcile: store page 2: disk full"},
                        {4, "reconcile: store the text of page 2: disk full"}};
  for (const Case& c : cases) {
    FailingStore vault(c.fail_at);
    int progressed = 0;
    DocumentImport req = Request(Pages(3, 500));
    req.progress = [&](int, int) { ++progressed; };
    ImportOutcome out = ImportDocument(vault, req);
    ASSERT_FALSE(out.err.ok());
    EXPECT_EQ(out.err.error().Text(), c.error);
    EXPECT_EQ(out.path, "Imports/Sample.svg");
    std::vector<canvas::Element> pages = PagesOf(vault, out.path);
    // A band is 500 + 24 = 524 units, so page 3 stays at 2 * 524 = 1048 instead of moving up to
    // 524.
    EXPECT_THAT(Props(pages, "pg"), ElementsAre("1", "3"));
    EXPECT_THAT(Props(pages, "p"), ElementsAre("0,0", "0,1048"));
    // The failed page is counted too.
    EXPECT_EQ(progressed, 3);
  }
}

TEST(ImportDocument, CapturedPagesAreCutAndAddedAtOnce) {
  MemoryVault vault;
  // The first page's content ends at y = 4000, and y runs up from the bottom, so 5000 - 4000 =
  // 1000 units are left; the second is filled to its bottom edge and keeps 3000. The third is
  // turned by 90 degrees, so 612 by 4000 becomes 4000 by 612.
  DocumentImport req = Request(SamplePdf({{612, 5000, "0 4000 100 50 re f"},
                                          {612, 3000, "0 0 612 3000 re f"},
                                          {612, 4000, "0 3900 10 10 re f", 90}}));
  req.captured = true;
  ImportOutcome out = ImportDocument(vault, req);
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  std::vector<canvas::Element> pages = PagesOf(vault, out.path);
  EXPECT_THAT(Props(pages, "s"), ElementsAre("612,1000", "612,3000", "4000,612"));
  // Tops follow the cut heights: 1000 + 24 = 1024, then 1024 + 3000 + 24 = 4048.
  EXPECT_THAT(Props(pages, "p"), ElementsAre("0,0", "0,1024", "0,4048"));
  EXPECT_EQ(vault.AddPagesCalls(), 1);
}

TEST(ImportDocument, PreparationFailuresCreateNothing) {
  // Starts from a request that would succeed and spoils one field, so each case can fail for one
  // reason only.
  auto with = [](auto change) {
    DocumentImport req = Request(Pages(1));
    change(req);
    return req;
  };
  struct Case {
    const char* name;
    DocumentImport req;
    std::string error;
  };
  const Case cases[] = {
      {"no bytes", with([](DocumentImport& r) { r.pdf.clear(); }),
       "reconcile: no document to import"},
      {"no source", with([](DocumentImport& r) { r.source.clear(); }),
       "reconcile: a document import needs to say where it came from"},
      {"no plan", with([](DocumentImport& r) { r.plan = nullptr; }),
       "reconcile: a document import needs a plan"},
      {"not a PDF", with([](DocumentImport& r) { r.pdf = "just text"; }),
       "[document.unreadable] pagerender: open: quirnalt: not a PDF document"},
      // The object layer refuses a page tree without pages before the import can count them.
      {"no pages", with([](DocumentImport& r) { r.pdf = SamplePdf({}); }),
       "[document.unreadable] pagerender: open: doc: the document has no pages"},
  };
  for (const Case& c : cases) {
    // A vault for each case, so an empty IDs() shows that this very case created no note.
    MemoryVault vault;
    ImportOutcome out = ImportDocument(vault, c.req);
    ASSERT_FALSE(out.err.ok()) << c.name;
    EXPECT_EQ(out.err.error().Text(), c.error) << c.name;
    EXPECT_EQ(out.path, "") << c.name;
    EXPECT_TRUE(vault.IDs().empty()) << c.name;
  }
  MemoryVault vault;
  // The cause must survive the coded wrapper, so that callers can test for it with base::Is and
  // not by text.
  EXPECT_TRUE(
      base::Is(ImportDocument(vault, with([](DocumentImport& r) { r.pdf = "x"; })).err.error(),
               pdfrender::ErrNotPDF));
  // A read-only refusal is not ErrExist, so CreatePlanned gives up at once and the message names
  // the unnumbered path.
  vault.SetReadOnly(true);
  EXPECT_EQ(ImportDocument(vault, Request(Pages(1))).err.error().Text(),
            "reconcile: create Imports/Sample.svg: this folder was shared with you to read");
}

TEST(ImportDocumentInBackground, ReturnsThePathAtOnceAndTellsDoneAtTheEnd) {
  MemoryVault vault;
  std::promise<base::Result<void>> finished;
  DocumentImport req = Request(Pages(6));
  req.done = [&](const base::Result<void>& r) { finished.set_value(r); };
  ImportOutcome out = ImportDocumentInBackground(vault, req);
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  EXPECT_EQ(out.path, "Imports/Sample.svg");
  base::Result<void> r = finished.get_future().get();
  EXPECT_TRUE(r.ok());
  vault.Close();
  EXPECT_EQ(PagesOf(vault, out.path).size(), 6u);

  // After Close the placed pages can still be read, but a new import is refused.
  ImportOutcome late = ImportDocumentInBackground(vault, Request(Pages(1)));
  ASSERT_FALSE(late.err.ok());
  EXPECT_TRUE(failure::HasCode(late.err.error(), "document.vault-closing"));
  EXPECT_EQ(late.err.error().Text(), "[document.vault-closing] reconcile: the vault is closing");
}

TEST(ImportDocument, AClosingVaultStopsBeforeTheNextPage) {
  MemoryVault vault;
  DocumentImport req = Request(Pages(40));
  std::atomic<bool> closed{false};
  std::thread closer;
  // Taken before the close begins, since Lifetime() gives nothing once it has; the callback needs
  // it to see the cancellation.
  const base::Context life = *vault.Lifetime();
  // Close waits for the import, so it runs on its own thread; the import holds page 5 until
  // the close has begun, or a fast machine would place all forty pages first.
  req.progress = [&](int done, int) {
    if (done != 5 || closed.exchange(true)) return;
    closer = std::thread([&] { vault.Close(); });
    while (!life.Done()) std::this_thread::yield();
  };
  std::promise<base::Result<void>> finished;
  req.done = [&](const base::Result<void>& r) { finished.set_value(r); };
  ImportOutcome out = ImportDocumentInBackground(vault, req);
  ASSERT_TRUE(out.err.ok());
  base::Result<void> r = finished.get_future().get();
  closer.join();
  ASSERT_FALSE(r.ok());
  // The cancelled context appears once in the error, not once for each page left.
  EXPECT_EQ(r.error().Text(), "context canceled");
  size_t placed = PagesOf(vault, out.path).size();
  // When page 5 is reported, pages 1 to 3 are on the board and 4 and 5 wait in a batch, so at
  // least 5 proves that the last AddBatch runs although the vault is closing. How many more pages
  // arrive is a matter of timing.
  EXPECT_GE(placed, 5u);
  EXPECT_LT(placed, 40u);
}

TEST(AddPages, RefusesAnythingButPagesAndIgnoresAnEmptyList) {
  MemoryVault vault;
  ImportOutcome out = ImportDocument(vault, Request(Pages(1)));
  ASSERT_TRUE(out.err.ok());
  const std::string id = *vault.IDForPath(out.path);
  canvas::Element page = canvas::NewPage("pp", 2, "a", "b", 1, 0, 900, 10, 10);
  // The newline in kind shows that the message quotes and escapes what it was given.
  canvas::Element rect{.id = "r", .kind = "rect\n", .z = "", .del = 0, .props = {}};
  // The good page comes first, so a board still at one page shows that the whole list is checked
  // before anything is applied.
  base::Result<void> r = vault.AddPages({page, rect}, id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "reconcile: AddPages was given a \"rect\\n\"");
  EXPECT_EQ(PagesOf(vault, out.path).size(), 1u);
  vault.SetReadOnly(true);
  // An empty list succeeds even in a read-only copy, while a single page is refused.
  EXPECT_TRUE(vault.AddPages({}, id).ok());
  EXPECT_EQ(vault.AddPages({page}, id).error().Text(), "this folder was shared with you to read");
}

}  // namespace
}  // namespace tavry::reconcile::docimport
