// Attachments entering the vault: imports by name and by vault path, shared imports carried into
// their scope, files linked by path adopted at the tick, and scope entries kept in step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "base/crypto.h"
#include "base/os_error.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vault/vault.h"

namespace tavry::reconcile {
namespace {

// Drives the imports and the upkeep passes through a coordinator whose carriage is replaced by
// SharedScope, so that every note seems to belong to one more scope. The carriage records carries
// and withdrawals, and the tests compare these with the digests in the returned references. Where
// upkeep runs in the background they poll with Eventually; adoption is triggered directly by
// AttachmentTick. kLater is a time far past any clock reading, so that ThumbsDue answers by stale
// thumbnails and not by a delay.
constexpr int64_t kLater = int64_t{1} << 60;

// Every note is carried by `extra` as well; carries fail while `refuse` is set.
class SharedScope : public HomeOnlyCarriage {
 public:
  explicit SharedScope(vsync::ScopeID extra) : extra_(extra) {}
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    return {extra_};
  }
  base::Result<void> CarryAsset(const std::string& carrier, int64_t at_ms,
                                const vsync::AssetRef& ref, const vsync::ScopeID& scope) override {
    // Fails before the base class records the carry, so a refused attachment does not show up in
    // Carried().
    if (refuse) return base::Error::New("the scope's key is not here");
    return HomeOnlyCarriage::CarryAsset(carrier, at_ms, ref, scope);
  }
  // Atomic, as a test sets it while the coordinator may be carrying on another thread.
  std::atomic<bool> refuse{false};

 private:
  vsync::ScopeID extra_;
};

// Gives the same id on each call, so a test can name the scope again without keeping it.
vsync::ScopeID Extra() {
  vsync::ScopeID s{};
  s.fill(0x5c);
  return s;
}

class Imports : public ::testing::Test {
 protected:
  // The directory is prepared before the vault opens on it. The fixture and the coordinator share
  // one carriage, through which the tests switch refusals on and read the records.
  void SetUp() override {
    PlainFilesOn(dir_);
    c_ = OpenSettled(dir_, WithSeams(Fast(), [this](VaultSeams& s) { s.carriage = carriage_; }));
  }
  std::string Embed(const std::string& name, const std::string& bytes) {
    std::istringstream in(bytes);
    return c_->assets().ImportEmbed(name, in, "").value();
  }
  // Skips the 12 characters of "tavry-asset:" and takes the 64 hex digits of the digest; the
  // extension after them is left out.
  std::string Digits(const std::string& text) { return text.substr(12, 64); }

  TestDir dir_;
  std::shared_ptr<SharedScope> carriage_ = std::make_shared<SharedScope>(Extra());
  std::unique_ptr<Coordinator> c_;
};

TEST_F(Imports, ANamesExtensionAndMediaTypeShapeTheReference) {
  (void)c_->pictures().MakeThumbnails(0);
  // Nothing may be due before the import, or the check after it would prove nothing.
  ASSERT_FALSE(c_->pictures().ThumbsDue(kLater));
  const std::string pdf = Embed("Report.PDF", "%PDF-1.4 bytes");
  EXPECT_TRUE(pdf.starts_with("tavry-asset:"));
  EXPECT_TRUE(pdf.ends_with(".PDF"));
  EXPECT_TRUE(c_->pictures().ThumbsDue(kLater));
  // The same bytes under .pdf and .PDF are one attachment, while .png gives another: the media
  // type is part of what the digest stands for, the spelling of the name is not.
  EXPECT_EQ(Digits(Embed("other.pdf", "%PDF-1.4 bytes")), Digits(pdf));
  EXPECT_NE(Digits(Embed("other.png", "%PDF-1.4 bytes")), Digits(pdf));
}

TEST_F(Imports, AVaultFileIsReadOnlyFromInsideTheFolder) {
  Save(dir_, "assets/pic.png", "picture bytes");
  auto text = c_->assets().ImportEmbedAt("assets/../assets/pic.png");
  ASSERT_TRUE(text.ok()) << text.error().Text();
  EXPECT_TRUE(text->ends_with(".png"));
  // The attachment is found under the cleaned path, not the one that was passed in.
  EXPECT_EQ(c_->assets().PathForAsset(Digits(*text)), "assets/pic.png");

  TestDir outside;
  Save(outside, "secret.png", "not the vault's");
  // The link's own path lies inside the vault and only its target is outside, so a check of the
  // path's text alone would let it through.
  ASSERT_EQ(symlink((outside / "secret.png").c_str(), (dir_ / "assets/link.png").c_str()), 0);
  EXPECT_TRUE(
      base::Is(c_->assets().ImportEmbedAt("assets/link.png").error(), vault::ErrEscapesVault));
  EXPECT_TRUE(base::Is(c_->assets().ImportEmbedAt("../x.png").error(), vault::ErrEscapesVault));
  // A missing file inside the vault is told apart from a path that leaves it.
  EXPECT_TRUE(base::Is(c_->assets().ImportEmbedAt("assets/none.png").error(), base::ErrNotExist));
}

TEST_F(Imports, ASharedImportIsCarriedOrKeptWhenCarryingFails) {
  vsync::NoteID note{};
  note.fill(0x11);
  const size_t held = Inside(*c_).docs().assets().HeldAssets().value().size();
  EXPECT_EQ(c_->assets().ImportSharedAsset("a.png", "", note, Extra()).error().Text(),
            "nothing to import for \"a.png\"");
  // An unchanged count shows that the empty import was refused before anything was stored.
  EXPECT_EQ(Inside(*c_).docs().assets().HeldAssets().value().size(), held);

  auto text = c_->assets().ImportSharedAsset("a.png", "png bytes", note, Extra());
  ASSERT_TRUE(text.ok()) << text.error().Text();
  ASSERT_EQ(carriage_->Carried().size(), 1u);
  EXPECT_EQ(carriage_->Carried()[0].carrier, base::Hex(note));
  EXPECT_EQ(base::Hex(carriage_->Carried()[0].ref), Digits(*text));

  carriage_->refuse = true;
  Save(dir_, "assets/b.jpg", "jpeg bytes");
  auto refused = c_->assets().ImportSharedAssetAt("assets/b.jpg", note, Extra());
  EXPECT_EQ(refused.error().Text(),
            "the file is here but could not be shared: the scope's key is not here");
  // Two more than at the start: a.png, and b.jpg as well, which was stored although the carry was
  // refused.
  EXPECT_EQ(Inside(*c_).docs().assets().HeldAssets().value().size(), held + 2);
  EXPECT_EQ(c_->assets().CarryEmbed("assets/b.jpg", note, Extra()).error().Text(),
            "not an asset reference: \"assets/b.jpg\"");
}

TEST_F(Imports, ScopeEntriesFollowWhatTheNoteEmbeds) {
  const std::string a = Embed("a.png", "picture a");
  const std::string b = Embed("b.png", "picture b");
  // b stands outside any link, and still counts.
  ASSERT_TRUE(c_->edits().CreateNote("Shared.md", "![a](" + a + ")\nsee " + b + "\n").ok());
  const vsync::NoteID note = Inside(*c_).index().IDForPath("Shared.md").value();
  const std::string carrier = base::Hex(note);
  auto carried_ids = [&] {
    std::set<std::string> out;
    // Held in a variable because a loop directly over the value of the temporary result could
    // outlive that result.
    const std::vector<vsync::NoteID> ids = carriage_->CarriedBy(carrier, Extra()).value();
    for (const vsync::NoteID& id : ids) out.insert(base::Hex(id));
    return out;
  };
  const std::string id_a = base::Hex(vsync::AssetIDOf(*AssetRefOf(a)));
  const std::string id_b = base::Hex(vsync::AssetIDOf(*AssetRefOf(b)));
  // The commit only queues the note; the entries appear when a later pass has run.
  ASSERT_TRUE(Eventually([&] { return carried_ids() == std::set<std::string>{id_a, id_b}; }));

  ASSERT_TRUE(c_->edits().SetNoteBody("Shared.md", "only " + b + "\n").ok());
  ASSERT_TRUE(Eventually([&] { return carried_ids() == std::set<std::string>{id_b}; }));
  // A single record, for a: b was embedded before and after, so it was never withdrawn and carried
  // anew.
  EXPECT_EQ(carriage_->Withdrawn(),
            (std::vector<WithdrawRecord>{{carrier, vsync::AssetIDOf(*AssetRefOf(a)), Extra()}}));
}

TEST_F(Imports, FilesLinkedByPathAreAdoptedAtTheTick) {
  Save(dir_, "assets/photo.png", "photo bytes");
  LogCapture log;
  ASSERT_TRUE(
      c_->edits().CreateNote("Trip.md", "![p](assets/photo.png)\n![q](assets/missing.png)\n").ok());
  // The link to the missing file keeps this true whether or not the first file has been adopted
  // yet.
  ASSERT_TRUE(c_->assets().EmbedsAPath("Trip.md"));
  c_->sync().AttachmentTick();
  const std::string body = BodyAt(*c_, "Trip.md");
  // One note can be adopted in part: the link to the file on disk becomes a reference, the other
  // keeps its path and is named in the log.
  EXPECT_NE(body.find("](tavry-asset:"), std::string::npos) << body;
  EXPECT_NE(body.find("](assets/missing.png)"), std::string::npos) << body;
  EXPECT_NE(log.Text().find("Trip.md embeds assets/missing.png, which is not on disk"),
            std::string::npos);
  // An unknown note gives false, not an error.
  EXPECT_FALSE(c_->assets().EmbedsAPath("Nowhere.md"));
}

}  // namespace
}  // namespace tavry::reconcile
