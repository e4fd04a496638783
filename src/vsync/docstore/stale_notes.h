// StaleNotes: the notes holding a chunk sealed under a key this device does not hold. Such a chunk
// stays in the store; the note is marked when a load or an arrival meets it, loaded again once
// the key arrives, and a bucket round looks for a copy sealed under a key held here.
//
//   if (store.stale().IsStale(note)) ...ask the bucket for copies...
//   store.stale().ReplaceStale(bytes, key);     // a copy that opens now and passes every check
//   store.stale().LookedForStale(note);
//
// Thread safety: every method may be called from any thread; the lock is never held across disk
// work.
#ifndef TAVRY_VSYNC_DOCSTORE_STALE_NOTES_H_
#define TAVRY_VSYNC_DOCSTORE_STALE_NOTES_H_

#include <set>

#include "base/mutex.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class StaleNotes {
 public:
  // `core` and `docs` (for its ingest, unsent chunks and marks) outlive the set.
  StaleNotes(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  StaleNotes(const StaleNotes&) = delete;
  StaleNotes& operator=(const StaleNotes&) = delete;

  // A chunk of the note is sealed under a key this device lacks: it loads again once the key
  // arrives. A note a round looked for without finding a replacement is not marked again while
  // the store lives: the bucket has nothing better, and asking every round would not change that.
  void MarkStale(const NoteID& note);
  bool IsStale(const NoteID& note) const;
  // Some note holds chunks sealed under a key this device does not hold.
  bool AnyStale() const;
  // Stores a bucket's copy of a chunk held here under a key this device no longer holds, when
  // the copy opens now and passes every check of an arrival; true when stored. A copy that
  // fails to store is logged.
  bool ReplaceStale(base::ByteSpan bytes, const ChunkKey& key);
  // A round looked for replacements of the note's stale chunks: the note leaves the stale set,
  // and when none was `replaced` it is remembered as looked for.
  void LookedForStale(const NoteID& note, bool replaced);

 private:
  StoreCore& core_;
  DocStore& docs_;
  mutable base::Mutex mu_;
  std::set<NoteID> stale_ ABSL_GUARDED_BY(mu_);
  std::set<NoteID> looked_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STALE_NOTES_H_
