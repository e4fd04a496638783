// Attachments fetched on demand: device A imports pictures into a note or a whiteboard and sends
// them to the node; device B, holding only their manifests, fetches them when the note or board
// opens, the hurried one first, one embed on request, those of kept notes, and ahead of time within
// the prefetch budget; a fetch killed midway is completed by the next.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/crypto.h"
#include "canvas/svg.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/docstore/child_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class AttachmentFetchTest : public TwoVaults {
 protected:
  // A note on A naming `count` pictures of random bytes, sent with them to the node, and placed
  // on B.
  void ShareNote(int count, size_t size) {
    ImportPictures(count, size);
    std::string body;
    for (const vsync::AssetRef& ref : refs_)
      body += "![p](tavry-asset:" + base::Hex(ref) + ".png)\n";
    ASSERT_NO_FATAL_FAILURE(Share("pics.md", body));
  }
  // `count` pictures of random bytes imported on A.
  void ImportPictures(int count, size_t size) {
    std::mt19937 gen(5);
    for (int i = 0; i < count; ++i) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(gen());
      std::istringstream in(bytes);
      refs_.push_back(a_->assets().ImportAsset(in, "image/png").value());
    }
  }
  // The note made on A, sent with the pictures to the node and placed on B, which keeps only the
  // pictures' manifests.
  void Share(const std::string& rel, const std::string& body) {
    ASSERT_TRUE(a_->edits().CreateNote(rel, body).ok());
    vsync::RoundResult pushed = Round(*a_);
    ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
    vsync::RoundResult pulled = Round(*b_);
    ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
    ASSERT_TRUE(b_->incoming().ApplyChanged(pulled.landed).ok());
    note_ = Inside(*b_).index().IDForPath(rel).value();
    // B keeps only the manifests, as after letting the pieces go.
    Inside(*b_).docs().unsent().Sent(Inside(*b_).docs().unsent().UnsentKeys());
    for (const vsync::AssetRef& ref : refs_) {
      ASSERT_TRUE(Inside(*b_).docs().assets().EvictAssetPieces(ref).ok());
      ASSERT_TRUE(Inside(*b_).docs().assets().AssetManifestOf(ref).ok());
      ASSERT_FALSE(b_->assets().HasAssetWhole(ref));
    }
  }
  std::string RefText() const {
    std::string text;
    for (const vsync::AssetRef& ref : refs_) text += "tavry-asset:" + base::Hex(ref) + ".png\n";
    return text;
  }
  std::vector<vsync::AssetRef> refs_;
  vsync::NoteID note_{};
};

TEST_F(AttachmentFetchTest, OpeningANoteFetchesItsPicturesHurriedFirst) {
  ShareNote(3, 300'000);
  b_->fetching().HurryAsset(refs_[2]);
  std::vector<std::string> landed;
  auto fetched =
      b_->fetching().FetchNoteAssets([&](const std::string& hex) { landed.push_back(hex); }, note_,
                                     Inside(*b_).keyring().HomeScope());
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_EQ(landed, (std::vector<std::string>{base::Hex(refs_[2]), base::Hex(refs_[0]),
                                              base::Hex(refs_[1])}));
  for (const vsync::AssetRef& ref : refs_) {
    EXPECT_TRUE(b_->assets().HasAssetWhole(ref));
    EXPECT_FALSE(b_->fetching().Hurried(ref));
  }
  EXPECT_FALSE(b_->fetching().AssetsMissing("pics.md"));
}

// A whiteboard's picture drawn without its images asks for them as opening the board does.
TEST_F(AttachmentFetchTest, OpeningABoardFetchesTheImagesItPlaces) {
  ImportPictures(2, 50'000);
  std::vector<canvas::Element> elements;
  for (const vsync::AssetRef& ref : refs_) {
    canvas::Element e;
    e.id = "i" + std::to_string(elements.size());
    e.kind = "image";
    e.z = "a";
    e.Set("p", "0,0");
    e.Set("s", "64,64");
    e.Set("src", "tavry-asset:" + base::Hex(ref) + ".png");
    elements.push_back(std::move(e));
  }
  ASSERT_NO_FATAL_FAILURE(Share("Board.svg", canvas::Marshal(elements, canvas::Doc{})));
  ASSERT_TRUE(b_->fetching().AssetsMissing("Board.svg"));
  std::mutex mu;
  std::set<std::string> landed;
  b_->fetching().FetchOpenedNoteAssets("Board.svg", [&](const std::string& hex) {
    std::lock_guard lock(mu);
    landed.insert(hex);
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return landed.size() == 2;
  }));
  EXPECT_EQ(landed, (std::set<std::string>{base::Hex(refs_[0]), base::Hex(refs_[1])}));
  EXPECT_TRUE(b_->assets().HasAssetWhole(refs_[0]) && b_->assets().HasAssetWhole(refs_[1]));
}

TEST_F(AttachmentFetchTest, OneEmbedIsFetchedFromTheNotesOwnScope) {
  ShareNote(2, 2'000'000);
  EXPECT_EQ(b_->fetching().FetchEmbed("pics.md", "pics/a.png").error().Text(),
            "not an asset reference: \"pics/a.png\"");
  const std::string text = "tavry-asset:" + base::Hex(refs_[1]) + ".png";
  auto fetched = b_->fetching().FetchEmbed("pics.md", text);
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_TRUE(b_->assets().HasAssetWhole(refs_[1]));
  EXPECT_FALSE(b_->assets().HasAssetWhole(refs_[0]));
  // Without the node, what is held is still served and what is not fails plainly.
  b_->sync().cloud().SetCloudURL("");
  EXPECT_TRUE(b_->fetching().FetchEmbed("pics.md", text).ok());
  EXPECT_TRUE(
      base::Is(b_->fetching().FetchEmbed("pics.md", "tavry-asset:" + base::Hex(refs_[0])).error(),
               ErrNoCloudNode));
}

TEST_F(AttachmentFetchTest, AKeepMarkFetchesWhatTheNoteMisses) {
  ShareNote(2, 100'000);
  std::mutex mu;
  std::vector<std::string> landed;
  b_->fetching().SetAssetLandedHandler([&](const std::string& hex) {
    std::lock_guard lock(mu);
    landed.push_back(hex);
  });
  ASSERT_TRUE(b_->space().SetKeptOnDevice("pics.md", false, true).ok());
  // The landing is told after the attachment is stored, on the fetch's own task.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return landed.size() >= 2;
  }));
  b_->fetching().SetAssetLandedHandler(nullptr);
  EXPECT_TRUE(b_->assets().HasAssetWhole(refs_[0]) && b_->assets().HasAssetWhole(refs_[1]));
  EXPECT_EQ(landed.size(), 2u);
  EXPECT_EQ(b_->space().KeptAssets(), (std::set<vsync::AssetRef>(refs_.begin(), refs_.end())));
}

// 40 pictures of 16 MiB against the budget of 512 MiB, scaled down by 1024: it takes 32, and the
// run ends at the 33rd.
TEST_F(AttachmentFetchTest, APrefetchEndsWhereItsBudgetDoes) {
  b_.reset();
  OpenOptions scaled = Fast();
  scaled.prefetch_budget_for_testing = int64_t{512} << 10;
  b_ = Open(b_dir_, scaled);
  Trust(*b_, *a_);
  ShareNote(40, size_t{16} << 10);
  b_->attachment_policy().NoteOpened(RefText(), note_);
  for (const vsync::AssetRef& ref : refs_) {
    ASSERT_FALSE(b_->assets().HasAssetWhole(ref));  // opening the note was only recorded
  }
  std::atomic<int> landed{0};
  b_->fetching().SetAssetLandedHandler([&](const std::string&) { ++landed; });
  b_->fetching().Prefetch();
  b_->fetching().SetAssetLandedHandler(nullptr);
  int whole = 0;
  for (const vsync::AssetRef& ref : refs_) whole += b_->assets().HasAssetWhole(ref) ? 1 : 0;
  EXPECT_EQ(whole, 32);
  EXPECT_EQ(landed, 32);
  EXPECT_TRUE(b_->assets().HasAssetWhole(refs_[31]));
  EXPECT_FALSE(b_->assets().HasAssetWhole(refs_[32]));
}

// A device killed while 50 MiB arrive (16 under AddressSanitizer, where each piece costs many
// times as much): the reopened vault completes the fetch from the manifest it kept, and every
// piece it holds, old or new, is whole.
TEST_F(AttachmentFetchTest, AFetchKilledMidwayIsCompletedByTheNext) {
  // B itself sent the attachment and then let its pieces go.
  std::string content(size_t{kUnderAddressSanitizer ? 16 : 50} << 20, '\0');
  std::mt19937 gen(8);
  for (char& c : content) c = static_cast<char>(gen());
  std::istringstream in(content);
  const vsync::AssetRef ref = b_->assets().ImportAsset(in, "video/mp4").value();
  vsync::RoundResult pushed = Round(*b_);
  ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
  Inside(*b_).docs().unsent().Sent(Inside(*b_).docs().unsent().UnsentKeys());
  ASSERT_TRUE(Inside(*b_).docs().assets().EvictAssetPieces(ref).ok());
  const size_t pieces = Inside(*b_).docs().assets().AssetManifestOf(ref).value().pieces.size();
  a_.reset();
  b_.reset();
  {
    vsync::testing::KilledChild child([&](int out) {
      std::unique_ptr<Coordinator> b = Open(b_dir_);
      std::thread watch([&] {
        for (;;) {
          auto missing = Inside(*b).docs().assets().MissingAssetPieces(ref);
          if (missing.ok() && missing->size() + 5 <= pieces) {
            const char one = 1;
            (void)!write(out, &one, 1);
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      (void)b->assets().FetchAsset(ref, Inside(*b).keyring().HomeScope());
      watch.join();
      for (;;) pause();  // the fetch ended before the kill: the test says so
    });
    char got = 0;
    ASSERT_EQ(read(child.in(), &got, 1), 1);
    ASSERT_TRUE(child.Kill()) << "the child stopped by itself";
  }
  b_ = Open(b_dir_);
  const std::vector<vsync::Hash32> missing =
      Inside(*b_).docs().assets().MissingAssetPieces(ref).value();
  EXPECT_FALSE(missing.empty()) << "the kill came after the whole attachment had arrived";
  EXPECT_LT(missing.size(), pieces);
  auto fetched = b_->assets().FetchAsset(ref, Inside(*b_).keyring().HomeScope());
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  ASSERT_TRUE(b_->assets().HasAssetWhole(ref));
  auto opened = b_->assets().OpenAsset(ref);  // every piece read is checked against its digest
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::string bytes(content.size() + 1, '\0');
  size_t at = 0;
  for (;;) {
    auto n = opened->reader.Read(reinterpret_cast<uint8_t*>(bytes.data()) + at, bytes.size() - at);
    ASSERT_TRUE(n.ok()) << n.error().Text();
    if (*n == 0) break;
    at += *n;
  }
  bytes.resize(at);
  EXPECT_TRUE(bytes == content);
}

}  // namespace
}  // namespace tavry::reconcile
