/*
 * Runs ImportCapture against an in-memory vault and reads the result back through the vault: the
 * page element, the stored strips and the text index. The failure cases make a chosen attachment
 * write fail, which relies on the order of writes being the strips from the top and then the
 * index. They also check what is left in the vault after an error, since the import undoes
 * nothing.
 */
#include "reconcile/webimport/webimport.h"

#include <gtest/gtest.h>

#include "canvas/tiles.h"
#include "pagerender/index.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/memory_vault.h"
#include "reconcile/docimport/page_text.h"
#include "reconcile/webimport/capture_test_util.h"

namespace tavry::reconcile::webimport {
namespace {

using docimport::MemoryVault;
using testing::PlanIn;
using testing::SamplePage;
using webcapture::Capture;

// A vault whose attachment store fails its n-th write.
class FailingStore : public MemoryVault {
 public:
  // fail_at counts from 1, as writes_ is raised before it is compared.
  explicit FailingStore(int fail_at) : fail_at_(fail_at) {}
  base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                    std::string_view media) override {
    // One write fails and later ones go through again. The failed bytes do not reach MemoryVault,
    // so they are not stored.
    if (++writes_ == fail_at_) return base::Error::New("disk full");
    return MemoryVault::ImportAsset(bytes, media);
  }

 private:
  int fail_at_;
  int writes_ = 0;
};

TEST(ImportCaptureTest, OnePageOfTiles) {
  MemoryVault vault;
  const Capture c = SamplePage();
  // The capture is copied into the request, so c can still be compared with what was stored.
  docimport::ImportOutcome out = ImportCapture(vault, {c, PlanIn(vault, "Imports/")});
  ASSERT_TRUE(out.err.ok()) << out.err.error().Text();
  EXPECT_EQ(out.path, "Imports/example.com guide.svg");
  std::vector<canvas::Element> pages = docimport::testing::PagesOf(vault, out.path);
  ASSERT_EQ(pages.size(), 1u);
  const canvas::Element& page = pages[0];
  EXPECT_EQ(page.Get("pg"), "1");
  EXPECT_EQ(page.Get("p"), "0,0");
  EXPECT_EQ(page.Get("s"), "1280,2250");
  EXPECT_EQ(page.Get("lock"), "1");
  EXPECT_EQ(page.z, canvas::PagesBelow({}, 1).front());
  std::vector<canvas::Tile> tiles = canvas::Tiles(page);
  ASSERT_EQ(tiles.size(), 3u);
  for (size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].h, c.strips[i].h);
    EXPECT_TRUE(tiles[i].src.ends_with(".png")) << tiles[i].src;
    // Compares the bytes themselves: a strip that was re-encoded or joined with its neighbour
    // would fail here.
    EXPECT_EQ(vault.StoredAsset(tiles[i].src).value(), c.strips[i].png) << i;
  }
  // The page holds a reference to the index, not the index, so the bytes are fetched from the
  // vault before decoding.
  base::Result<pagerender::Index> ix =
      pagerender::UnmarshalIndex(vault.StoredAsset(std::string(page.Get("ix"))).value());
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ(*ix, c.Index());
  std::vector<docimport::DocumentHit> hits = docimport::FindInDocument(vault, out.path, "CAPTURE");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page, 1);

  // Importing the same capture again makes a second note with a numbered name instead of replacing
  // or refusing the first.
  docimport::ImportOutcome again = ImportCapture(vault, {c, PlanIn(vault, "Imports/")});
  ASSERT_TRUE(again.err.ok());
  EXPECT_EQ(again.path, "Imports/example.com guide 2.svg");
}

TEST(ImportCaptureTest, NoTextStillGetsAnIndex) {
  MemoryVault vault;
  Capture c = SamplePage();
  // Only the characters go; width and strips stay, so the capture still passes validation.
  c.chars.clear();
  docimport::ImportOutcome out = ImportCapture(vault, {c, PlanIn(vault, "Imports/")});
  ASSERT_TRUE(out.err.ok());
  std::vector<canvas::Element> pages = docimport::testing::PagesOf(vault, out.path);
  ASSERT_EQ(pages.size(), 1u);
  base::Result<pagerender::Index> ix =
      pagerender::UnmarshalIndex(vault.StoredAsset(std::string(pages[0].Get("ix"))).value());
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ(ix->text, "");
  // The box comes from the capture's size, not from its text, so it is full size even with no
  // characters.
  EXPECT_EQ(ix->box, (pagerender::PageBox{1280, 2250}));
}

TEST(ImportCaptureTest, Failures) {
  {
    // Write 2 is the second strip, so one attachment is already stored when the import fails.
    FailingStore vault(2);
    docimport::ImportOutcome out = ImportCapture(vault, {SamplePage(), PlanIn(vault, "Imports/")});
    EXPECT_EQ(out.path, "Imports/example.com guide.svg");
    EXPECT_EQ(out.err.error().Text(),
              "reconcile: store strip 2 of Imports/example.com guide.svg: disk full");
    // The note was created before the strips were stored and stays, but AddPages was not reached,
    // so it has no page.
    EXPECT_TRUE(vault.IDForPath(out.path));
    EXPECT_TRUE(docimport::testing::PagesOf(vault, out.path).empty());
  }
  {
    // The sample has three strips, which take writes 1 to 3, so write 4 is the text index. A
    // sample with another number of strips would need another number here.
    FailingStore vault(4);
    docimport::ImportOutcome out = ImportCapture(vault, {SamplePage(), PlanIn(vault, "Imports/")});
    EXPECT_EQ(out.err.error().Text(),
              "reconcile: store the text of Imports/example.com guide.svg: disk full");
  }
  MemoryVault vault;
  Capture flat = SamplePage();
  flat.width = 0;
  docimport::ImportOutcome out = ImportCapture(vault, {flat, PlanIn(vault, "Imports/")});
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(out.err.error().Text(), "webcapture: the capture has no width, so it has no paper");
  // No ids at all shows that validation failed before the note was created.
  EXPECT_TRUE(vault.IDs().empty());

  // nullptr makes an empty std::function, the case that is tested before the capture is even
  // validated.
  out = ImportCapture(vault, {SamplePage(), nullptr});
  EXPECT_EQ(out.err.error().Text(), "reconcile: a capture needs a plan");

  // Set last, because every later creation in this vault is refused. The message still names the
  // planned path, while out.path is empty as no note was made.
  vault.SetReadOnly(true);
  out = ImportCapture(vault, {SamplePage(), PlanIn(vault, "Imports/")});
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(out.err.error().Text(),
            "reconcile: create Imports/example.com guide.svg: this folder was shared with you to "
            "read");
}

}  // namespace
}  // namespace tavry::reconcile::webimport
