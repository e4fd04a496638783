// Document import and web capture import into real vault folders, through the vault's own
// docimport::DocumentVault.
#include "reconcile/coordinator/assets/vault_documents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "canvas/pages.h"
#include "canvas/svg.h"
#include "canvas/tiles.h"
#include "pagerender/index.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/memory_vault.h"
#include "reconcile/webimport/capture_test_util.h"

namespace tavry::reconcile {
namespace {

using docimport::DocumentVault;
using webcapture::Capture;
using webimport::testing::PlanIn;
using webimport::testing::SamplePage;

// The vault as it is, but its attachment store fails its n-th write with "disk full".
class FailingStore final : public DocumentVault {
 public:
  // fail_at counts from 1 over the ImportAsset calls made through this wrapper. The wrapped vault
  // is borrowed and must outlive it.
  FailingStore(DocumentVault& vault, int fail_at) : v_(vault), fail_at_(fail_at) {}
  std::optional<base::Context> Lifetime() const override { return v_.Lifetime(); }
  bool Background(std::function<void()> t) override { return v_.Background(std::move(t)); }
  bool BackgroundWait(const std::function<void()>& t) override { return v_.BackgroundWait(t); }
  std::optional<std::string> IDForPath(std::string_view p) const override {
    return v_.IDForPath(p);
  }
  std::optional<std::string> PathForID(std::string_view id) const override {
    return v_.PathForID(id);
  }
  std::vector<std::string> IDs() const override { return v_.IDs(); }
  base::Result<void> CreateNoteWithHead(std::string_view p, std::string_view h,
                                        std::string_view b) override {
    return v_.CreateNoteWithHead(p, h, b);
  }
  base::Result<std::string> Projection(std::string_view id) const override {
    return v_.Projection(id);
  }
  base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                    std::string_view media) override {
    // Equality makes just the n-th write fail: with 2, the first is stored, the second fails and a
    // third would be stored again.
    if (++writes_ == fail_at_) return base::Error::New("disk full");
    return v_.ImportAsset(bytes, media);
  }
  base::Result<std::string> OpenAsset(std::string_view r) override { return v_.OpenAsset(r); }
  base::Result<std::string> StoredAsset(std::string_view r) const override {
    return v_.StoredAsset(r);
  }
  bool HasAssetWhole(std::string_view r) const override { return v_.HasAssetWhole(r); }
  base::Result<void> AddPages(const std::vector<canvas::Element>& p, std::string_view id) override {
    return v_.AddPages(p, id);
  }
  base::Result<notedoc::Board> CanvasOf(std::string_view id) override { return v_.CanvasOf(id); }
  base::Result<void> SetPageText(const std::vector<docimport::PageTextSet>& s,
                                 std::string_view id) override {
    return v_.SetPageText(s, id);
  }
  void SnapshotSoon(std::string_view id) override { v_.SnapshotSoon(id); }
  bool ReadOnly() const override { return v_.ReadOnly(); }
  bool MayWriteFolder(std::string_view f) const override { return v_.MayWriteFolder(f); }
  docimport::NotScans& OcrNotScans() override { return v_.OcrNotScans(); }

 private:
  DocumentVault& v_;
  int fail_at_;
  int writes_ = 0;
};

class VaultDocumentsTest : public ::testing::Test {
 protected:
  // The plain files setting is made before the vault opens. docs_ is borrowed from the coordinator
  // and is fetched again after each reopening.
  void SetUp() override {
    PlainFilesOn(dir_);
    c_ = OpenSettled(dir_);
    docs_ = VaultDocuments::Of(*c_);
    ASSERT_NE(docs_, nullptr);
  }
  // Takes the interface, so the same check runs on the real vault and the one in memory. A missing
  // note and an unreadable board also give an empty list, so a test that expects no pages should
  // check separately that the note exists.
  std::vector<canvas::Element> PagesAt(DocumentVault& vault, const std::string& path) {
    std::optional<std::string> id = vault.IDForPath(path);
    if (!id) return {};
    base::Result<notedoc::Board> board = vault.CanvasOf(*id);
    return board.ok() ? canvas::SortPages(board->elements) : std::vector<canvas::Element>{};
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  VaultDocuments* docs_ = nullptr;
};

TEST_F(VaultDocumentsTest, CaptureBecomesOnePageOfTiles) {
  const Capture c = SamplePage();
  docimport::ImportOutcome out = docs_->ImportCapture({c, PlanIn(*docs_, "")});
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  EXPECT_EQ(out.path, "example.com guide.svg");
  std::vector<canvas::Element> pages = PagesAt(*docs_, out.path);
  ASSERT_EQ(pages.size(), 1u);
  const canvas::Element& page = pages[0];
  EXPECT_EQ(page.kind, "page");
  EXPECT_EQ(page.Get("pg"), "1");
  EXPECT_EQ(page.Get("p"), "0,0");
  EXPECT_EQ(page.Get("s"), "1280,2250");
  EXPECT_EQ(page.Get("lock"), "1");
  EXPECT_EQ(page.Get("rung"), "");
  // The expected depth is what PagesBelow gives a first page on an empty board.
  EXPECT_EQ(page.z, canvas::PagesBelow({}, 1).front());
  std::vector<canvas::Tile> tiles = canvas::Tiles(page);
  ASSERT_EQ(tiles.size(), 3u);
  for (size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].h, c.strips[i].h) << i;
    EXPECT_TRUE(tiles[i].src.ends_with(".png")) << tiles[i].src;
    // The tile's reference is followed back to the store and its bytes compared with the strip, so
    // a tile pointing at the wrong strip would show.
    EXPECT_EQ(docs_->StoredAsset(tiles[i].src).value(), c.strips[i].png) << i;
  }
  base::Result<std::string> index = docs_->StoredAsset(page.Get("ix"));
  ASSERT_TRUE(index.ok()) << index.error().Text();
  EXPECT_EQ(*index, c.Index().MarshalBinary().value());

  // The capital and the surrounding spaces are deliberate: the query must still match the
  // lower-case "capture" in the page text.
  std::vector<docimport::DocumentHit> hits = docs_->FindInDocument(out.path, " Capture ");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page, 1);
  EXPECT_EQ(hits[0].x, 70);  // "capture" starts at character 6
  // The expected y is the page height of 2250 less 2230, so the hit lies 20 below the top of the
  // page.
  EXPECT_EQ(hits[0].y, 2250 - 2230);
  EXPECT_EQ(hits[0].h, 30);
  // An empty query finds nothing, not every position.
  EXPECT_TRUE(docs_->FindInDocument(out.path, "").empty());

  // The page survives a reopening: it was committed, not only held live.
  c_.reset();
  c_ = OpenSettled(dir_);
  // The old pointer died with the closed coordinator, so it must be fetched again before use.
  docs_ = VaultDocuments::Of(*c_);
  EXPECT_EQ(docs_->FindInDocument(out.path, "world").size(), 1u);

  // The same capture a second time meets its own earlier note and gets a numbered name beside it.
  docimport::ImportOutcome again = docs_->ImportCapture({c, PlanIn(*docs_, "")});
  ASSERT_TRUE(again.err.ok());
  EXPECT_EQ(again.path, "example.com guide 2.svg");
}

TEST_F(VaultDocumentsTest, CaptureWithoutTextStillGetsAnIndex) {
  Capture c = SamplePage();
  c.chars.clear();
  docimport::ImportOutcome out = docs_->ImportCapture({c, PlanIn(*docs_, "")});
  ASSERT_TRUE(out.err.ok());
  std::vector<canvas::Element> pages = PagesAt(*docs_, out.path);
  ASSERT_EQ(pages.size(), 1u);
  base::Result<pagerender::Index> ix =
      pagerender::UnmarshalIndex(docs_->StoredAsset(pages[0].Get("ix")).value());
  ASSERT_TRUE(ix.ok());
  // The index is stored with empty text but still carries the page box, so a reader of the page
  // finds its size without any characters.
  EXPECT_EQ(ix->text, "");
  EXPECT_EQ(ix->box, (pagerender::PageBox{1280, 2250}));
}

TEST_F(VaultDocumentsTest, CaptureFailuresLeaveWhatWasMade) {
  // The first strip goes in and the second write fails, which stops the import halfway.
  FailingStore failing(*docs_, 2);
  docimport::ImportOutcome out =
      webimport::ImportCapture(failing, {SamplePage(), PlanIn(failing, "")});
  // The path comes back along with the error because the note had already been created when the
  // strip failed.
  EXPECT_EQ(out.path, "example.com guide.svg");
  EXPECT_EQ(out.err.error().Text(), "reconcile: store strip 2 of example.com guide.svg: disk full");
  ASSERT_TRUE(docs_->IDForPath(out.path));
  // The page is missing even though its first strip was stored: a capture does not place a page
  // with part of its tiles.
  EXPECT_TRUE(PagesAt(*docs_, out.path).empty());

  // Counted after the failed import, whose note remains, so the two refusals below must leave the
  // number exactly as it is.
  const size_t notes = docs_->IDs().size();
  Capture flat = SamplePage();
  // A capture without width is turned down before any note is made, hence the empty path and the
  // unchanged count.
  flat.width = 0;
  out = docs_->ImportCapture({flat, PlanIn(*docs_, "")});
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(out.err.error().Text(), "webcapture: the capture has no width, so it has no paper");
  EXPECT_EQ(docs_->IDs().size(), notes);

  // The refusal now comes at the creation of the note. The name in the message ends in 2 because
  // the note of the failed import still holds the first name.
  Inside(*c_).engine().SetReadOnly(true);
  out = docs_->ImportCapture({SamplePage(), PlanIn(*docs_, "")});
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(out.err.error().Text(),
            "reconcile: create example.com guide 2.svg: this folder was shared with you to read");
  EXPECT_EQ(docs_->IDs().size(), notes);
}

TEST_F(VaultDocumentsTest, PdfImportMatchesTheVaultInMemory) {
  std::vector<pagerender::testing::SamplePage> sample;
  for (int i = 0; i < 3; ++i) {
    // The heights are 792, 692 and 592, and each page has its own text, so pages placed in the
    // wrong order or with another page's size would not compare equal.
    sample.push_back({612, 792 - 100.0 * i,
                      pagerender::testing::TextAt(72, 500, 12, "total " + std::to_string(i))});
  }
  const std::string pdf = pagerender::testing::SamplePdf(sample, "Report");
  docimport::MemoryVault memory;
  docimport::ImportOutcome there =
      docimport::ImportDocument(memory, docimport::testing::Request(pdf));
  ASSERT_TRUE(there.err.ok()) << there.err.error().Text();
  docimport::ImportOutcome here =
      docimport::ImportDocument(*docs_, docimport::testing::Request(pdf));
  ASSERT_TRUE(here.err.ok()) << here.err.error().Text();
  EXPECT_EQ(here.path, there.path);

  std::vector<canvas::Element> want = PagesAt(memory, there.path);
  std::vector<canvas::Element> got = PagesAt(*docs_, here.path);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(got.size(), want.size());
  // The references differ (the store names an attachment by its manifest, the vault in memory
  // by its bytes); what they hold does not.
  auto without_refs = [](canvas::Props props) {
    props.erase("ix");
    props.erase("tiles");
    return props;
  };
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(without_refs(got[i].props), without_refs(want[i].props)) << i;
    EXPECT_EQ(got[i].z, want[i].z) << i;
    std::vector<canvas::Tile> got_tiles = canvas::Tiles(got[i]),
                              want_tiles = canvas::Tiles(want[i]);
    ASSERT_EQ(got_tiles.size(), want_tiles.size()) << i;
    for (size_t t = 0; t < got_tiles.size(); ++t) {
      EXPECT_EQ(got_tiles[t].h, want_tiles[t].h);
      // Each reference is resolved in its own vault and the bytes behind them are compared.
      EXPECT_EQ(docs_->StoredAsset(got_tiles[t].src).value(),
                memory.StoredAsset(want_tiles[t].src).value())
          << i;
    }
    EXPECT_EQ(docs_->StoredAsset(got[i].Get("ix")).value(),
              memory.StoredAsset(want[i].Get("ix")).value())
        << i;
  }
  // Only the third page says "total 2", so the hits must agree on the page as well as on the
  // place.
  EXPECT_EQ(docs_->FindInDocument(here.path, "total 2"),
            docimport::FindInDocument(memory, there.path, "total 2"));
}

// An import whose planned path a note took in the meantime lands beside it, the note untouched.
TEST_F(VaultDocumentsTest, ImportsNeverWriteOverANoteAtThePlannedPath) {
  const std::string mine = docimport::testing::PlanAs("Report", "my own sketch", "").text;
  ASSERT_TRUE(c_->edits().CreateNote("Imports/Report.svg", mine).ok());
  const std::string before = Disk(dir_, "Imports/Report.svg");
  // Without this, an empty file before and after would let the last comparison pass while proving
  // nothing.
  ASSERT_FALSE(before.empty());

  const std::string pdf = pagerender::testing::SamplePdf(
      {{612, 792, pagerender::testing::TextAt(72, 500, 12, "x")}}, "Report");
  docimport::ImportOutcome pdf_out =
      docimport::ImportDocument(*docs_, docimport::testing::Request(pdf));
  ASSERT_TRUE(pdf_out.err.ok()) << pdf_out.err.error().Text();
  EXPECT_EQ(pdf_out.path, "Imports/Report 2.svg");
  EXPECT_EQ(PagesAt(*docs_, pdf_out.path).size(), 1u);

  // A plan that does not look at what is taken meets both notes and takes the third name.
  auto fixed = [](const std::string& title, const std::string& source) {
    // Returns the same name each time, so the import can get past the taken paths only by reacting
    // to the refusal of CreateNoteWithHead: Report and Report 2 are held, which leaves Report 3.
    return docimport::testing::PlanAs("Report", title + source);
  };
  docimport::ImportOutcome capture_out = docs_->ImportCapture({SamplePage(), fixed});
  ASSERT_TRUE(capture_out.err.ok()) << capture_out.err.error().Text();
  EXPECT_EQ(capture_out.path, "Imports/Report 3.svg");
  EXPECT_EQ(PagesAt(*docs_, capture_out.path).size(), 1u);

  // The sketch received none of the imported pages, and the comparison after the vault is gone
  // also covers what closing may write.
  EXPECT_TRUE(PagesAt(*docs_, "Imports/Report.svg").empty());
  c_.reset();
  EXPECT_EQ(Disk(dir_, "Imports/Report.svg"), before);
}

TEST_F(VaultDocumentsTest, CloseWaitsForAnImportInFlight) {
  std::vector<pagerender::testing::SamplePage> sample;
  // Fifty pages leave plenty of work after the first, at which the import is held until the close
  // starts.
  for (int i = 0; i < 50; ++i) {
    sample.push_back(
        {612, 792, pagerender::testing::TextAt(72, 700, 12, "page " + std::to_string(i))});
  }
  docimport::DocumentImport req =
      docimport::testing::Request(pagerender::testing::SamplePdf(sample));
  // The callbacks run on the import's task while the test goes on, so these two are atomic. The
  // plain string is written before reported is set and read after Close has waited for the task.
  std::atomic<int> progressed{0};
  std::atomic<bool> reported{false};
  std::string report;
  // Copied to a local that the callback captures by value. The pointer stays valid for the
  // callback because the close waits for the import before the part goes.
  VaultDocuments* docs = docs_;
  // The first page waits for the close to begin, so that the close meets the import in flight.
  req.progress = [&, docs](int done, int) {
    progressed = done;
    // A limit of 30 seconds keeps the test from hanging if the close were never noticed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Only the first page waits; Lifetime turns empty as soon as the close begins, which releases
    // it.
    while (done == 1 && docs->Lifetime() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
  };
  req.done = [&](const base::Result<void>& r) {
    report = r.ok() ? "ok" : r.error().Text();
    reported = true;
  };
  docimport::ImportOutcome out = docs_->ImportDocumentInBackground(std::move(req));
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  ASSERT_TRUE(c_->Close().ok());
  // Checked with no further waiting: Close must not return before the import has called done.
  EXPECT_TRUE(reported);
  const int pages_then = progressed;
  // What the import placed before the close is in the vault's files now.
  c_ = OpenSettled(dir_);
  docs_ = VaultDocuments::Of(*c_);
  // Pages converted before the close are placed, those after it are cut short and reported.
  const size_t placed = PagesAt(*docs_, out.path).size();
  // Both endings are accepted, because how far the import gets depends on timing. Success must
  // mean all 50 pages; otherwise no more pages may be in the files than progress had reported, so
  // at most 3 if it last said 3.
  if (report == "ok") {
    EXPECT_EQ(placed, 50u);
  } else {
    EXPECT_LE(static_cast<int>(placed), pages_then) << report;
  }
  // Unreadable input is reported in the returned outcome, not later through the done callback.
  EXPECT_EQ(docs_->ImportDocumentInBackground(docimport::testing::Request("x")).err.error().Text(),
            "[document.unreadable] pagerender: open: quirnalt: not a PDF document");
}

}  // namespace
}  // namespace tavry::reconcile
