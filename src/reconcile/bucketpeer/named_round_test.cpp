// The named round and the early placement of a bulk round, between two whole vaults through the
// dev node over TLS.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class NamedRoundTest : public TwoVaults {
 protected:
  // Notes written on A in a folder of their own, pushed to the node.
  void WriteOnA(const std::vector<std::string>& paths) {
    for (const std::string& rel : paths) {
      ASSERT_TRUE(a_->edits().CreateNote(rel, "text of " + rel + "\n").ok());
      ids_.push_back(*Inside(*a_).index().IDForPath(rel));
    }
    vsync::RoundResult pushed = Round(*a_);
    ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
  }
  std::vector<vsync::NoteID> ids_;
};

TEST_F(NamedRoundTest, FetchesTheNamedNotesAndFollowsUpTheReservedOnes) {
  std::string daily;
  b_->records().SetDailyFolderHook([&daily](const std::string& folder) { daily = folder; });
  ASSERT_TRUE(a_->records().SetVaultDailyFolder("Journal").ok());
  WriteOnA({"Plans/one.md", "Plans/two.md"});
  vsync::NoteID never_written{};
  never_written[0] = 0x42;
  const vsync::NoteID zero{};

  NamedRound round = b_->sync().SyncNotesFromBucket(
      {ids_[0], zero, vsync::kFolderRegistryID, vsync::kVaultSettingsID, never_written},
      Inside(*b_).keyring().HomeScope());
  ASSERT_TRUE(round.error.ok()) << round.error.error().Text();
  EXPECT_EQ(round.not_obtained, std::vector<vsync::NoteID>{never_written});
  EXPECT_EQ(round.landed.size(), 3u);
  // The registry came with the note, so it is placed in its folder; the settings were taken up.
  EXPECT_EQ(BodyAt(*b_, "Plans/one.md"), "text of Plans/one.md\n");
  EXPECT_EQ(BodyAt(*b_, "Plans/two.md"), "<not indexed>");
  EXPECT_EQ(daily, "Journal");
  EXPECT_FALSE(b_->sync().LastRound().failed);
  EXPECT_GT(b_->salvage().LastSharedAt(), 0);
}

// The round writes A's change into B's note file and B's user saves an edit of it at once, before
// the event of the round's own write is handled: the edit is committed, not taken for that write.
TEST_F(NamedRoundTest, AnEditSavedRightAfterAnArrivalWasWrittenIsCommitted) {
  b_.reset();
  StateSeal seal(b_dir_.hidden());
  ASSERT_TRUE(PersistPlainFiles(b_dir_.root(), &seal, true).ok());
  b_ = Open(b_dir_);
  Trust(*b_, *a_);
  const std::string rel = "one.md";
  WriteOnA({rel});
  const vsync::ScopeID home = Inside(*b_).keyring().HomeScope();
  ASSERT_TRUE(b_->sync().SyncNotesFromBucket(ids_, home).error.ok());
  ASSERT_TRUE(a_->edits().SetNoteBody(rel, "text of " + rel + "\nmore from A\n").ok());
  ASSERT_TRUE(Round(*a_).ok());
  ASSERT_TRUE(b_->sync().SyncNotesFromBucket(ids_, home).error.ok());
  const std::string written = Disk(b_dir_, rel);
  ASSERT_NE(written.find("more from A"), std::string::npos) << written;
  Save(b_dir_, rel, written + "typed on B\n");
  b_->OnFileChanged(rel);  // the round's write
  b_->OnFileChanged(rel);  // the save
  EXPECT_TRUE(Eventually([&] { return BodyAt(*b_, rel).find("typed on B") != std::string::npos; }));
  EXPECT_NE(BodyAt(*b_, rel).find("more from A"), std::string::npos);
}

TEST_F(NamedRoundTest, RoundsThatCannotRunObtainNothing) {
  WriteOnA({"a.md"});
  vsync::ScopeID unknown{};
  unknown[0] = 0x99;
  const vsync::ScopeID home = Inside(*b_).keyring().HomeScope();
  struct Case {
    const char* name;
    std::string node;
    bool dialer;
    vsync::ScopeID scope;
    std::string error;  // empty: none
    bool none_obtained;
  };
  const Case cases[] = {
      {"no node", "", true, home, ErrNoCloudNode.Text(), true},
      {"unreachable", "tls://127.0.0.1:1", true, home, ErrNodeUnreachable.Text(), true},
      {"no dialler", Node(), false, home, ErrNodeUnreachable.Text(), true},
      {"a scope without key", Node(), true, unknown,
       "this device holds no key for scope 99000000, so it cannot read its bucket", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b_->sync().cloud().SetCloudURL(c.node);
    b_->sync().SetBucketLinks(c.dialer ? CloudBucketLinks::ForVault(*b_, nullptr) : nullptr);
    NamedRound round = b_->sync().SyncNotesFromBucket(ids_, c.scope);
    ASSERT_FALSE(round.error.ok());
    EXPECT_EQ(round.error.error().Text(), c.error);
    EXPECT_EQ(round.not_obtained, c.none_obtained ? ids_ : std::vector<vsync::NoteID>{});
    EXPECT_TRUE(round.landed.empty());
  }
  // No ids, or only zero ones, ask for nothing at all.
  for (const auto& ids : {std::vector<vsync::NoteID>{}, std::vector<vsync::NoteID>{{}}}) {
    NamedRound round = b_->sync().SyncNotesFromBucket(ids, home);
    EXPECT_TRUE(round.error.ok());
    EXPECT_TRUE(round.landed.empty() && round.not_obtained.empty());
  }
  EXPECT_EQ(BodyAt(*b_, "a.md"), "<not indexed>");
}

// The bucket links of a vault's keys, counting the links they dialled; a ring set in `SetRing` is
// armed with in place of the vault's own.
class CountingLinks {
 public:
  explicit CountingLinks(Coordinator& c)
      : links_(std::make_shared<CloudBucketLinks>(
            [this, &c] {
              ArmingKeys keys = VaultArmingKeys(c, nullptr);
              base::MutexLock lock(mu_);
              if (ring_ != nullptr) keys.ring = ring_;
              return keys;
            },
            [this](const std::string& url, std::stop_token stop) {
              ++dials;
              return BlobLink::DialUntil(url, std::move(stop));
            })) {}
  void SetRing(vsync::KeyringPtr ring) {
    base::MutexLock lock(mu_);
    ring_ = std::move(ring);
  }
  const std::shared_ptr<CloudBucketLinks>& links() const { return links_; }
  std::atomic<int> dials = 0;

 private:
  base::Mutex mu_;
  vsync::KeyringPtr ring_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<CloudBucketLinks> links_;
};

// The link kept from the last round is armed afresh at its next use: after a rotation the round
// names the new generation's bucket over the same connection.
TEST_F(NamedRoundTest, AKeptLinkNamesTheBucketOfTheKeysInForce) {
  WriteOnA({"one.md", "two.md"});
  auto dialer = std::make_shared<CountingLinks>(*b_);
  b_->sync().SetBucketLinks(dialer->links());
  const vsync::ScopeID home = Inside(*b_).keyring().HomeScope();
  ASSERT_TRUE(b_->sync().SyncNotesFromBucket({ids_[0]}, home).error.ok());

  base::Result<vsync::RingChange> rotated = Inside(*b_).keyring().Rotate();
  ASSERT_TRUE(rotated.ok()) << rotated.error().Text();
  ASSERT_NE(HomeBucketOf(*rotated->ring).rendezvous,
            HomeBucketOf(Inside(*b_).keyring()).rendezvous);
  // Only the second note is in the new bucket; the old one holds both.
  auto fresh = CloudBlobPeer::Dial(Node(), HomeBucketOf(*rotated->ring));
  ASSERT_TRUE(fresh.ok()) << fresh.error().Text();
  std::unique_ptr<CloudBlobPeer> old = HomeOf(*a_);
  base::Result<std::vector<vsync::ChunkKey>> keys = old->Keys(ids_[1]);
  ASSERT_TRUE(keys.ok() && !keys->empty());
  for (const vsync::ChunkKey& key : *keys) {
    base::Result<vsync::ChunkBytes> bytes = old->Get(key);
    ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
    ASSERT_TRUE((*fresh)->Put(key, *bytes).ok());
  }
  dialer->SetRing(rotated->ring);

  NamedRound round = b_->sync().SyncNotesFromBucket(ids_, home);
  ASSERT_TRUE(round.error.ok()) << round.error.error().Text();
  EXPECT_EQ(round.not_obtained, std::vector<vsync::NoteID>{ids_[0]});
  EXPECT_EQ(BodyAt(*b_, "two.md"), "text of two.md\n");
  EXPECT_EQ(dialer->dials, 1) << "the kept link served both rounds";
}

// A kept link the node dropped is seen as gone by the transport's own error: the round dials one
// fresh link in its place, whose failure is the round's; a dead link is never taken up again.
TEST_F(NamedRoundTest, AKeptLinkTheNodeDroppedIsDialledAgainOnce) {
  WriteOnA({"one.md", "two.md"});
  auto dialer = std::make_shared<CountingLinks>(*b_);
  b_->sync().SetBucketLinks(dialer->links());
  const vsync::ScopeID home = Inside(*b_).keyring().HomeScope();
  ASSERT_TRUE(b_->sync().SyncNotesFromBucket({ids_[0]}, home).error.ok());
  ASSERT_EQ(dialer->dials, 1);

  // The node restarted on its data: the kept link is stale, the fresh one brings the note.
  const std::string at = node_->Address("tls");
  std::vector<std::string> args = devnode::testing::TlsArgs(pki_);
  args.insert(args.end(), {"--tls", at.substr(at.rfind(':') + 1)});
  node_->Kill(SIGKILL);
  node_ = std::make_unique<devnode::testing::DevNode>(args);
  ASSERT_TRUE(node_->ready());
  NamedRound again = b_->sync().SyncNotesFromBucket({ids_[1]}, home);
  ASSERT_TRUE(again.error.ok()) << again.error.error().Text();
  EXPECT_TRUE(again.not_obtained.empty());
  EXPECT_EQ(BodyAt(*b_, "two.md"), "text of two.md\n");
  EXPECT_EQ(dialer->dials, 2);

  node_->Kill(SIGKILL);
  NamedRound cut = b_->sync().SyncNotesFromBucket(ids_, home);
  ASSERT_FALSE(cut.error.ok());
  EXPECT_EQ(cut.not_obtained, ids_);
  EXPECT_EQ(dialer->dials, 3);
  EXPECT_FALSE(b_->sync().SyncNotesFromBucket(ids_, home).error.ok());
  EXPECT_EQ(dialer->dials, 4);
}

// A bulk round places each batch as it completes, the folder registry read again with the first,
// so notes stand in their folders before the round ends; the reserved documents it took in are
// followed up by the round's ApplyChanged.
TEST_F(NamedRoundTest, ABulkRoundPlacesNotesAsTheyArriveAndTheReservedOnesAfter) {
  WriteOnA({"Plans/one.md", "Plans/two.md", "top.md"});
  const uint64_t gen = b_->incoming().ChangeGen();
  vsync::RoundResult round = Round(*b_);
  ASSERT_TRUE(round.ok()) << round.error->Text();
  EXPECT_GT(b_->incoming().ChangeGen(), gen);
  EXPECT_EQ(BodyAt(*b_, "top.md"), "text of top.md\n");
  EXPECT_EQ(BodyAt(*b_, "Plans/one.md"), "text of Plans/one.md\n");
  EXPECT_EQ(BodyAt(*b_, "Plans/two.md"), "text of Plans/two.md\n");
  for (const vsync::NoteID& note : round.landed) EXPECT_TRUE(vsync::IsReserved(note));
  EXPECT_TRUE(b_->incoming().ApplyChanged(round.landed).ok());
}

}  // namespace
}  // namespace tavry::reconcile
