/*
 * Checks how the history policy is stored and which notes a thinning pass picks, without any node.
 * The manifest is built by hand from the chunk keys the vault itself holds, as if the home bucket
 * had them all, and the time is passed in, so the cutoff is exact. Thinning has to be switched on
 * before ThinAfterRound releases anything, and the records' times have to be set after the edits
 * that would stamp them anew.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

class HistoryVault : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Coordinator::Open(dir_.root(), Fast());
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    c_ = *std::move(opened);
  }
  // Reads the settings from disk with a seal of its own, so it shows what was persisted and not
  // the policy held in memory.
  localsettings::Settings Stored() {
    StateSeal seal(dir_.hidden());
    return *localsettings::Read(dir_.root(), &seal);
  }

  TestDir dir_;
  // A pointer, so that a test can close the vault and open another on the same directory. Declared
  // after `dir_`, it is destroyed first, while the directory still exists.
  std::unique_ptr<Coordinator> c_;
};

TEST_F(HistoryVault, ThePolicyIsStoredBeforeItTakesEffect) {
  EXPECT_EQ(c_->history().CurrentHistoryPolicy(), (HistoryPolicy{false, 0}));
  ASSERT_TRUE(c_->history().SetHistoryPolicy(true, 0).ok());
  // 0 days gives the default window of 30 days.
  EXPECT_EQ(c_->history().CurrentHistoryPolicy().Window(), std::chrono::hours(24 * 30));
  EXPECT_TRUE(Inside(*c_).docs().thinning().Thinning());
  auto refused = c_->history().SetHistoryPolicy(true, -1);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrNegativeWindow));
  // The refused call must leave the earlier policy on disk, with 0 days and not -1.
  EXPECT_TRUE(Stored().history_thin);
  EXPECT_EQ(Stored().history_days, 0);
  ASSERT_TRUE(c_->history().SetHistoryPolicy(true, 7).ok());
  EXPECT_EQ(Stored().history_days, 7);
  EXPECT_EQ(c_->history().CurrentHistoryPolicy().Window(), std::chrono::hours(24 * 7));

  // Closed first, so the policy seen after reopening can only have come from disk.
  c_.reset();
  auto reopened = Coordinator::Open(dir_.root(), Fast());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)->history().CurrentHistoryPolicy(), (HistoryPolicy{true, 7}));
}

// Notes last updated at the cutoff go thin; a millisecond later, or open in an editor, they keep
// their history however old.
TEST_F(HistoryVault, OnlyNotesQuietForTheWholeWindowAndNotOpenAreThinned) {
  const system_clock::time_point now = system_clock::time_point(milliseconds(1800000000000));
  // The product is 2592000000, beyond a 32-bit int, hence the int64_t. The cutoff comes to
  // 1797408000000.
  const int64_t cutoff = 1800000000000 - int64_t(30) * 86400000;
  NoteHistory::BucketManifest manifest;
  std::map<std::string, vsync::NoteID> ids;
  for (const char* rel : {"at.md", "later.md", "open.md"}) {
    ASSERT_TRUE(c_->edits().CreateNote(rel, "one\n").ok());
    ASSERT_TRUE(c_->edits().SetNoteBody(rel, "one\ntwo\n").ok());
    const vsync::NoteID id = *Inside(*c_).index().IDForPath(rel);
    ids[rel] = id;
    manifest[id] = *Inside(*c_).docs().ChunkKeysOf(id);
    NoteRecord rec = *Inside(*c_).states().Get(id);
    // Only later.md gets the extra millisecond; open.md is as old as at.md, so nothing but its
    // open editor can spare it.
    rec.updated_at = std::string(rel) == "later.md" ? cutoff + 1 : cutoff;
    Inside(*c_).states().Set(id, rec);
  }
  ASSERT_TRUE(c_->live().OpenDoc("open.md").ok());

  EXPECT_EQ(c_->history().ThinAfterRound(manifest, now).notes, 0);  // thinning is off
  // 0 days is the 30-day window that `cutoff` was worked out with.
  ASSERT_TRUE(c_->history().SetHistoryPolicy(true, 0).ok());
  ThinningPass pass = c_->history().ThinAfterRound(manifest, now);
  EXPECT_EQ(pass.notes, 1);
  // Every chunk listed for at.md is released, so the count equals the size of its manifest entry.
  EXPECT_EQ(pass.chunks, int(manifest[ids["at.md"]].size()));
  EXPECT_TRUE(c_->history().HistoryIsElsewhere(ids["at.md"]));
  EXPECT_FALSE(c_->history().HistoryIsElsewhere(ids["later.md"]));
  EXPECT_FALSE(c_->history().HistoryIsElsewhere(ids["open.md"]));
  // What stays is the note's record of the attachments it named, stated before its past went.
  const std::vector<vsync::ChunkKey>& sent = manifest[ids["at.md"]];
  const std::vector<vsync::ChunkKey> held = *Inside(*c_).docs().ChunkKeysOf(ids["at.md"]);
  for (const vsync::ChunkKey& key : held) {
    EXPECT_EQ(std::find(sent.begin(), sent.end(), key), sent.end()) << "a chunk the node holds";
  }
  // The text must still read in full although the chunks it arrived in are gone.
  EXPECT_EQ(BodyAt(*c_, "at.md"), "one\ntwo\n");
}

}  // namespace
}  // namespace tavry::reconcile
