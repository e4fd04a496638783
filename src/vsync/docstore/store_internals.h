// StoreInternals: the loads and bookkeeping of a DocStore that a facet needs beyond the store's
// public face: a replay of the whole change log or of all but some changes, the revision a
// change to a note raises. The DocStore implements them; a
// facet reaches them through its StoreCore, never through the store's privates.
//
//   auto full = core_.store.LoadFull(note);   // every stored change, the snapshot ignored
//   core_.store.Touched(note);                // the note's revision moves on
//
// Thread safety: as the DocStore's own methods: any of them from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_STORE_INTERNALS_H_
#define TAVRY_VSYNC_DOCSTORE_STORE_INTERNALS_H_

#include <set>

#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class StoreInternals {
 public:
  // Every stored change replayed, the snapshot ignored.
  virtual base::Result<LoadedState> LoadFull(const NoteID& note) = 0;
  // The note's snapshot and the stored changes but `leave_out` replayed.
  virtual base::Result<LoadedState> LoadStateWithout(const crdt::ActorId& actor,
                                                     const std::set<Hash32>& leave_out,
                                                     const NoteID& note) = 0;
  // Refreshes the note's cached graph against the store's listing; a private copy.
  virtual base::Result<NoteGraph> GraphFor(const NoteID& note) = 0;
  // The note's stored chunks changed: its revision moves on.
  virtual void Touched(const NoteID& note) = 0;

 protected:
  ~StoreInternals() = default;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STORE_INTERNALS_H_
