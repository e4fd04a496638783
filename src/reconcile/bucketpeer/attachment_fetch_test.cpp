// Attachments fetched on demand: device A imports pictures into a note and sends them to the
// node; device B, holding only their manifests, fetches them when the note opens,
// the hurried one first, and one embed on request.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "base/crypto.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class AttachmentFetchTest : public TwoVaults {
 protected:
  // A note on A naming `count` pictures, sent with them to the node, and placed on B.
  void ShareNote(int count, size_t size) {
    std::string body;
    std::mt19937 gen(5);
    for (int i = 0; i < count; ++i) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(gen());
      std::istringstream in(bytes);
      refs_.push_back(a_->ImportAsset(in, "image/png").value());
      body += "![p](tavry-asset:" + base::Hex(refs_.back()) + ".png)\n";
    }
    ASSERT_TRUE(a_->CreateNote("pics.md", body).ok());
    vsync::RoundResult pushed = Round(*a_);
    ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
    vsync::RoundResult pulled = Round(*b_);
    ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
    ASSERT_TRUE(b_->ApplyChanged(pulled.landed).ok());
    note_ = b_->index().IDForPath("pics.md").value();
    // B keeps only the manifests, as after letting the pieces go.
    b_->docs().Sent(b_->docs().UnsentKeys());
    for (const vsync::AssetRef& ref : refs_) {
      ASSERT_TRUE(b_->docs().EvictAssetPieces(ref).ok());
      ASSERT_TRUE(b_->docs().AssetManifestOf(ref).ok());
      ASSERT_FALSE(b_->HasAssetWhole(ref));
    }
  }
  std::vector<vsync::AssetRef> refs_;
  vsync::NoteID note_{};
};

TEST_F(AttachmentFetchTest, OpeningANoteFetchesItsPicturesHurriedFirst) {
  ShareNote(3, 300'000);
  b_->HurryAsset(refs_[2]);
  std::vector<std::string> landed;
  auto fetched = b_->FetchNoteAssets([&](const std::string& hex) { landed.push_back(hex); }, note_,
                                     b_->keyring().HomeScope());
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_EQ(landed, (std::vector<std::string>{base::Hex(refs_[2]), base::Hex(refs_[0]),
                                              base::Hex(refs_[1])}));
  for (const vsync::AssetRef& ref : refs_) {
    EXPECT_TRUE(b_->HasAssetWhole(ref));
    EXPECT_FALSE(b_->Hurried(ref));
  }
  EXPECT_FALSE(b_->AssetsMissing("pics.md"));
}

TEST_F(AttachmentFetchTest, OneEmbedIsFetchedFromTheNotesOwnScope) {
  ShareNote(2, 2'000'000);
  EXPECT_EQ(b_->FetchEmbed("pics.md", "pics/a.png").error().Text(),
            "not an asset reference: \"pics/a.png\"");
  const std::string text = "tavry-asset:" + base::Hex(refs_[1]) + ".png";
  auto fetched = b_->FetchEmbed("pics.md", text);
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_TRUE(b_->HasAssetWhole(refs_[1]));
  EXPECT_FALSE(b_->HasAssetWhole(refs_[0]));
  // Without the node, what is held is still served and what is not fails plainly.
  b_->cloud().SetCloudURL("");
  EXPECT_TRUE(b_->FetchEmbed("pics.md", text).ok());
  EXPECT_TRUE(base::Is(b_->FetchEmbed("pics.md", "tavry-asset:" + base::Hex(refs_[0])).error(),
                       ErrNoCloudNode));
}

}  // namespace
}  // namespace tavry::reconcile
