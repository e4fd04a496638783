// A note whose history this device thinned away, as a node keeps it: a snapshot covers both of
// its changes and the first is no longer stored here.
#ifndef TAVRY_KEYGEN_THINNED_TEST_UTIL_H_
#define TAVRY_KEYGEN_THINNED_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"

namespace tavry::keygen::testing {

// Writes the note `rel` twice and thins its history; its id.
inline vsync::NoteID ThinnedNote(reconcile::Coordinator& vault, const std::string& rel) {
  EXPECT_TRUE(vault.edits().CreateNote(rel, "first\n").ok());
  EXPECT_TRUE(vault.edits().SetNoteBody(rel, "second\n").ok());
  vsync::DocStore& docs = reconcile::Inside(vault).docs();
  const vsync::NoteID note = *reconcile::Inside(vault).index().IDForPath(rel);
  const vsync::Hash32 first = vault.history().History(rel).value().front().hash;
  EXPECT_TRUE(docs.snapshots().Snapshot(note).ok());
  EXPECT_TRUE(docs.blobs().Delete({note, first}).ok());
  docs.ForgetGraph(note);
  EXPECT_TRUE(docs.versions().Thinned(note));
  return note;
}

}  // namespace tavry::keygen::testing

#endif  // TAVRY_KEYGEN_THINNED_TEST_UTIL_H_
