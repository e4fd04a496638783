// What the asset ledger's tests share: a note's history thinned as after a round with the node,
// and a vault whose ledger has to be read again from every note.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_LEDGER_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_LEDGER_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {

// Thins the note's history as if the node held every chunk it holds now and the note had been
// quiet for longer than the window. The push after the note's last edit may still be recording
// its attachments in the note, which makes it neither quiet nor fully held; a round then leaves
// the note for the next round, so this tries again as the next round would.
inline void ThinQuietNote(Coordinator& c, const vsync::NoteID& note) {
  ASSERT_TRUE(c.history().SetHistoryPolicy(true, 0).ok());
  ASSERT_TRUE(Eventually([&] {
    NoteRecord rec = *Inside(c).states().Get(note);
    rec.updated_at = 1000;
    Inside(c).states().Set(note, rec);
    NoteHistory::BucketManifest manifest;
    manifest[note] = *Inside(c).docs().ChunkKeysOf(note);
    return c.history().ThinAfterRound(manifest, std::chrono::system_clock::now()).notes == 1;
  }));
  ASSERT_TRUE(Inside(c).docs().versions().Thinned(note));
}

// Reopens the vault without its ledger file, so that the next refresh reads every note whole,
// with no earlier entry to start from.
inline void ReopenWithoutLedger(const TestDir& dir, std::unique_ptr<Coordinator>& c) {
  ASSERT_TRUE(c->Close().ok());
  c.reset();
  ASSERT_EQ(unlink((dir.hidden() + "/state/assetledger.json").c_str()), 0);
  c = OpenSettled(dir);
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_LEDGER_TEST_UTIL_H_
