// Releasing the attachments of purged notes in a real vault folder: what stays while another
// note names it, what waits while a note could not be read whole, the set-aside copy and its 30
// days, its return when named again, the holds a purged note lets go in shared scopes, what
// emptying the trash would free, and purges cut short by SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "base/crypto.h"
#include "base/fs.h"
#include "notedoc/assets.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/ledger_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

// Two shared scopes held here once `held` is set; Withdraw fails while `refuse` is set.
class TwoHeldScopes : public HomeOnlyCarriage {
 public:
  TwoHeldScopes(vsync::ScopeID x, vsync::ScopeID y) : x_(x), y_(y) {}
  // While `held` is false the list is empty, so tests that never set it run with no shared scope
  // at all. Once it is set, both scopes are listed, x before y.
  std::vector<vsync::ScopeID> HeldScopes() override {
    if (!held) return {};
    return {x_, y_};
  }
  // A refusal returns before the base class is called, so the base never learns of it and what it
  // has recorded as withdrawn does not change. The error text is matched word for word in the log
  // check of the shared-scopes test, so the two must change together.
  base::Result<void> Withdraw(const std::string& carrier, int64_t at_ms,
                              const std::vector<vsync::NoteID>& ids,
                              const vsync::ScopeID& scope) override {
    if (refuse) return base::Error::New("the scope's key is not here");
    return HomeOnlyCarriage::Withdraw(carrier, at_ms, ids, scope);
  }
  // Atomic, so a test can flip them while another thread is inside one of the overrides.
  std::atomic<bool> held{false}, refuse{false};

 private:
  vsync::ScopeID x_, y_;
};

// Each test starts from the same two notes: Keep.md shows `shared_`, and Gone.md shows both
// `shared_` and `only_`. Purging Gone.md alone may therefore release `only_` but not `shared_`;
// purging both notes may release both.
class Releases : public ::testing::Test {
 protected:
  // The carriage is handed over as a seam while the vault opens. The pictures are imported before
  // the notes are made because a note's body is built from their digests.
  void SetUp() override {
    c_ = OpenSettled(dir_, WithSeams(Fast(), [this](VaultSeams& s) { s.carriage = scopes_; }));
    shared_ = Import("shared picture");
    only_ = Import("picture only the purged note shows");
    Make("Keep.md", "kept " + Embed(shared_));
    Make("Gone.md", Embed(shared_) + Embed(only_));
  }
  // Returns the digest as hex, the form that Embed, Aside and ParseAssetDigest take in the tests.
  std::string Import(const std::string& bytes) {
    std::istringstream in(bytes);
    auto ref = c_->assets().ImportAsset(in, "image/png");
    EXPECT_TRUE(ref.ok());
    return base::Hex(*ref);
  }
  // The closing newline lets several embeds be joined into one body, each on its own line.
  static std::string Embed(const std::string& digest) {
    return "![p](tavry-asset:" + digest + ".png)\n";
  }
  // The id is looked up while the note still has its path, because Purge needs it after the note
  // has gone to the trash.
  void Make(const std::string& rel, const std::string& body) {
    ASSERT_TRUE(c_->edits().CreateNote(rel, body).ok());
    ids_[rel] = *Inside(*c_).index().IDForPath(rel);
  }
  // A purge goes through the trash: the note is trashed by path, then purged by the id Make kept.
  // The releases are then decided and applied by direct calls, in that order, so a test can check
  // the outcome on its next line without waiting. A failed ASSERT leaves only this helper, not the
  // test that called it.
  void Purge(const std::string& rel) {
    auto trashed = c_->trash().NoteTrashed(rel);
    ASSERT_TRUE(trashed.ok()) << trashed.error().Text();
    auto purged = c_->trash().PurgeNote(ids_[rel]);
    ASSERT_TRUE(purged.ok()) << purged.error().Text();
    c_->releases().DecideOwedReleases();
    c_->releases().ApplyReleases();
  }
  // Reads the recorded releases afresh from the document with the default id on each call. The
  // keys are hex digests, so `count(digest)` tells whether that attachment is recorded as
  // released.
  std::map<std::string, int64_t> Released() {
    return notedoc::Released(*Inside(*c_).docs().Load({}));
  }
  // Asks the store only. A copy that has been set aside in salvage does not count, so this can be
  // false while Aside still names an existing folder.
  bool Held(const std::string& digest) {
    return Inside(*c_).docs().assets().HasAssetWhole(*ParseAssetDigest(digest));
  }
  // Each released attachment has its own folder, named by its digest, with `chunks` and
  // `released.json` inside.
  std::string Aside(const std::string& digest) {
    return c_->releases().ReleasedSalvageDir() + "/" + digest;
  }

  static vsync::ScopeID Filled(uint8_t byte) {
    vsync::ScopeID scope{};
    scope.fill(byte);
    return scope;
  }

  // Members are destroyed in reverse order, so the coordinator declared below goes before the
  // folder it works in.
  TestDir dir_;
  // Kept here as well as handed to the coordinator, so a test can flip its flags and read its
  // records while the vault is open.
  std::shared_ptr<TwoHeldScopes> scopes_ =
      std::make_shared<TwoHeldScopes>(Filled(0x5c), Filled(0x6d));
  std::unique_ptr<Coordinator> c_;
  std::string shared_, only_;
  // Filled by Make alone. Looking up a path that was never made would insert a default id instead
  // of failing.
  std::map<std::string, vsync::NoteID> ids_;
};

TEST_F(Releases, OnlyWhatNoOtherNoteNamesIsReleasedAndSetAside) {
  Purge("Gone.md");
  EXPECT_EQ(Released().count(shared_), 0u) << "released while Keep.md shows it";
  EXPECT_EQ(Released().count(only_), 1u);
  EXPECT_TRUE(Held(shared_));
  // The store has no entry for the attachment any more; the next two checks find its data and its
  // release record in salvage instead.
  EXPECT_FALSE(Inside(*c_).docs().assets().AssetAt(vsync::AssetIDOf(*ParseAssetDigest(only_))));
  EXPECT_TRUE(base::Lstat(Aside(only_) + "/chunks").ok());
  EXPECT_TRUE(base::Lstat(Aside(only_) + "/released.json").ok());
  // Skipping follows the release: true for the attachment set aside, false for the one kept, and
  // false again below once the copy has come back.
  EXPECT_TRUE(c_->releases().IsSkipped(vsync::AssetIDOf(*ParseAssetDigest(only_))));
  EXPECT_FALSE(c_->releases().IsSkipped(vsync::AssetIDOf(*ParseAssetDigest(shared_))));
  EXPECT_FALSE(c_->releases().LedgerEntryOf(ids_["Gone.md"])) << "the purged note's entry stays";

  // Named again, the copy comes back into the store and leaves salvage.
  ASSERT_TRUE(c_->edits().SetNoteBody("Keep.md", "again " + Embed(only_)).ok());
  // The new body has to be recorded first, since that is how ApplyReleases can find that a note
  // names the attachment again.
  c_->releases().RecordCommittedAssets();
  c_->releases().ApplyReleases();
  EXPECT_TRUE(Held(only_));
  EXPECT_FALSE(base::Lstat(Aside(only_)).ok());
  EXPECT_FALSE(c_->releases().IsSkipped(vsync::AssetIDOf(*ParseAssetDigest(only_))));
}

// A thinned note read afresh with more versions after its snapshot than one reading loads alone
// may name anything: while it is counted, no purge releases anything.
TEST_F(Releases, OneUnsureEntryHoldsEveryRelease) {
  Make("Long.md", "long\n");
  // Thinning comes before the edits so that all 33 of them land after the snapshot. The loop count
  // has to stay above what one reading loads alone, or the entry would not turn out unsure.
  ThinQuietNote(*c_, ids_["Long.md"]);
  for (int i = 0; i < 33; ++i) {
    ASSERT_TRUE(c_->edits().SetNoteBody("Long.md", "long " + std::to_string(i) + "\n").ok());
  }
  // With the ledger gone, the entry for Long.md has to be built again by reading the note, which
  // is what makes it unsure.
  ReopenWithoutLedger(dir_, c_);
  {
    // The capture lives only in this block, so the message must come from the purge of Gone.md and
    // not from the later one.
    LogCapture log;
    Purge("Gone.md");
    EXPECT_NE(log.Text().find("[assets] 1 purge(s) owe a release that waits: a note here could "
                              "not be read whole"),
              std::string::npos)
        << log.Text();
  }
  // Long.md names neither picture, yet its unsure entry alone is enough to hold back `only_`,
  // which no readable note names any more.
  ASSERT_TRUE(c_->releases().LedgerEntryOf(ids_["Long.md"])->unsure);
  EXPECT_TRUE(Released().empty());
  EXPECT_TRUE(Held(only_));

  // Once the unsure note counts no more, the waiting release goes with its own.
  Purge("Long.md");
  EXPECT_EQ(Released().count(only_), 1u);
  EXPECT_EQ(Released().count(shared_), 0u);
  EXPECT_FALSE(Held(only_));
}

TEST_F(Releases, ASetAsideCopyGoesAfterThirtyDays) {
  Purge("Gone.md");
  // A folder in salvage whose name is no digest. It must outlast both expiry calls below.
  ASSERT_TRUE(base::MakeDirs(c_->releases().ReleasedSalvageDir() + "/not-a-digest", 0700).ok());
  // Taken after the purge, so the copy was set aside at this time or slightly before. At 29 days
  // there is about a day left, and at 30 days and one second the limit has surely passed.
  const auto now = std::chrono::system_clock::now();
  c_->releases().ExpireReleased(now + 24h * 29);
  EXPECT_TRUE(base::Lstat(Aside(only_)).ok()) << "gone after 29 days";
  c_->releases().ExpireReleased(now + 24h * 30 + 1s);
  EXPECT_FALSE(base::Lstat(Aside(only_)).ok());
  EXPECT_TRUE(base::Lstat(c_->releases().ReleasedSalvageDir() + "/not-a-digest").ok());
}

TEST_F(Releases, ADerivedThumbnailSharedByTwoPicturesGoesOnlyWithBoth) {
  // No note body names the thumbnail. Only the derived entries of the two pictures lead to it.
  const std::string thumb = Import("thumbnail");
  auto derived = Inside(*c_).docs().Load(vsync::DerivedID(Inside(*c_).keyring().HomeScope()));
  ASSERT_TRUE(derived.ok());
  const std::string ref = "tavry-asset:" + thumb;
  ASSERT_TRUE(
      notedoc::SetDerived(*derived, {{shared_, {"", "", ref}}, {only_, {"", "", ref}}}).ok());
  // Committed under the id it was loaded from, and before the first purge, so that the release
  // decision can see both entries.
  ASSERT_TRUE(Inside(*c_)
                  .docs()
                  .Commit(*derived, vsync::DerivedID(Inside(*c_).keyring().HomeScope()))
                  .ok());

  // This releases `only_`, but the entry of `shared_` still names the thumbnail. It loses its last
  // picture when Keep.md is purged too.
  Purge("Gone.md");
  EXPECT_EQ(Released().count(thumb), 0u) << "the kept picture's thumbnail went";
  Purge("Keep.md");
  EXPECT_EQ(Released().count(shared_), 1u);
  EXPECT_EQ(Released().count(thumb), 1u);
  EXPECT_FALSE(Held(thumb));
}

TEST_F(Releases, EmptyingTheTrashWouldFreeWhatOnlyTrashedNotesHoldHere) {
  // With an empty trash the answer is zero and certain, even though the vault holds attachments.
  TrashBin::Reclaimable none = c_->trash().ReclaimableByEmptyTrash();
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.bytes, 0);
  EXPECT_TRUE(none.certain);
  Make("Elsewhere.md", Embed(std::string(64, 'f')));  // held on no device here
  ASSERT_TRUE(c_->trash().NoteTrashed("Elsewhere.md").ok());
  ASSERT_TRUE(c_->trash().NoteTrashed("Gone.md").ok());
  // Of the three attachments the two trashed notes name, one counts: `shared_` is still shown by
  // Keep.md, and the one in Elsewhere.md has no bytes here to free.
  TrashBin::Reclaimable one = c_->trash().ReclaimableByEmptyTrash();
  EXPECT_EQ(one.count, 1);
  // The size is that of the text imported in SetUp, so the two strings must stay the same.
  EXPECT_EQ(one.bytes, int64_t(std::string("picture only the purged note shows").size()));
  ASSERT_TRUE(c_->trash().NoteTrashed("Keep.md").ok());
  // Keep.md was the last note outside the trash to show `shared_`, so now both pictures count.
  EXPECT_EQ(c_->trash().ReclaimableByEmptyTrash().count, 2);
  EXPECT_TRUE(Held(only_)) << "asking freed something";
}

TEST_F(Releases, APurgedNoteLetsGoOfWhatItCarriedIntoSharedScopes) {
  // The same fill bytes as in the fixture, so these ids equal the ones HeldScopes returns.
  const vsync::ScopeID x = Filled(0x5c), y = Filled(0x6d);
  const std::shared_ptr<TwoHeldScopes>& scopes = scopes_;
  scopes->held = true;
  const vsync::AssetRef shared = *ParseAssetDigest(shared_), only = *ParseAssetDigest(only_);
  // Gone.md carries both pictures into x and nothing into y. Keep.md carries `shared` into both,
  // so x holds that picture for two carriers at once.
  ASSERT_TRUE(c_->assets().AlignScopeAssets({shared, only}, ids_["Gone.md"], x).ok());
  ASSERT_TRUE(c_->assets().AlignScopeAssets({shared}, ids_["Keep.md"], x).ok());
  ASSERT_TRUE(c_->assets().AlignScopeAssets({shared}, ids_["Keep.md"], y).ok());

  Purge("Gone.md");
  const std::string gone = CarrierOf(ids_["Gone.md"]);
  std::vector<WithdrawRecord> withdrawn = scopes->Withdrawn();
  // Both lists are sorted by id because the order of the withdrawals does not matter here.
  std::sort(withdrawn.begin(), withdrawn.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
  std::vector<WithdrawRecord> want{{gone, vsync::AssetIDOf(shared), x},
                                   {gone, vsync::AssetIDOf(only), x}};
  std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_EQ(withdrawn, want) << "only scope x held the purged note's pictures";
  EXPECT_TRUE(scopes->CarriedBy(gone, x)->empty());
  // Withdrawing goes by carrier: Keep.md's hold on the same picture in x must survive, and so must
  // the one in y.
  for (const vsync::ScopeID& scope : {x, y}) {
    EXPECT_EQ(scopes->CarriedBy(CarrierOf(ids_["Keep.md"]), scope).value(),
              std::vector<vsync::NoteID>{vsync::AssetIDOf(shared)})
        << "the kept note's hold went";
  }

  // A scope that refuses is logged and left; the purge goes on.
  scopes->refuse = true;
  LogCapture log;
  Purge("Keep.md");
  EXPECT_NE(log.Text().find("[assets] letting the pictures of purged note " +
                            vsync::ShortHex(ids_["Keep.md"]) + " go from scope " +
                            vsync::ShortHex(x) + ": the scope's key is not here"),
            std::string::npos)
      << log.Text();
  // The refusal concerns only the shared scopes. The release in the vault itself is still
  // recorded.
  EXPECT_EQ(Released().count(shared_), 1u);
}

// Killed at each stage of a purge and its release, the reopened vault loses no attachment
// another note names and, in the end, keeps none only the purged note named.
TEST_F(Releases, KilledDuringAReleaseTheReopenedVaultFinishesIt) {
  // The note is trashed and the vault closed before copying, so each stage starts from the same
  // files at rest and the fork happens with no coordinator open in the parent.
  ASSERT_TRUE(c_->trash().NoteTrashed("Gone.md").ok());
  ASSERT_TRUE(c_->Close().ok());
  c_.reset();
  for (const char* stage : {"purge logged", "release recorded"}) {
    SCOPED_TRACE(stage);
    TestDir copy;
    ASSERT_EQ(system(("cp -a " + dir_.root() + "/. " + copy.root()).c_str()), 0);
    pid_t pid = fork();
    if (pid == 0) {
      OpenOptions options = Fast();
      // SIGKILL cannot be caught, so no destructor or closing step runs and the files stay as they
      // were at that stage.
      options.progress_for_testing = [stage](std::string_view s) {
        if (s == stage) raise(SIGKILL);
      };
      auto c = Coordinator::Open(copy.root(), options);
      // Exits with 1 if the vault does not open and settle. `_exit` keeps the child from running
      // the parent's exit handlers or going on with the tests.
      if (!c.ok() || !(*c)->WaitSettled()) _exit(1);
      (void)(*c)->trash().PurgeNote(ids_["Gone.md"]);
      (*c)->releases().DecideOwedReleases();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit, with 0 or 1, means the child was never killed at the stage, so the checks
    // below would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "not stopped: " << status;

    c_ = OpenSettled(copy);
    // Nothing here asks for a release after reopening: the vault has to finish it by itself, hence
    // the waiting.
    EXPECT_TRUE(Eventually([&] { return !Held(only_); }));
    EXPECT_TRUE(Held(shared_));
    EXPECT_EQ(Released().count(shared_), 0u);
    EXPECT_TRUE(base::Lstat(Aside(only_) + "/chunks").ok());
    // Closed inside the loop because `copy` is destroyed at the end of each round, while `c_`
    // would outlive it.
    ASSERT_TRUE(c_->Close().ok());
    c_.reset();
  }
}

}  // namespace
}  // namespace tavry::reconcile
