// HistoryReads: a note's stored history read for sync, without loading the note: which changes
// some heads lack, their bytes opened, the bases held, whether heads are all here, and the
// document replayed from everything stored. Nothing here writes to the store.
//
//   auto keys = store.history().MissingFor(their_heads, note);   // chunks to offer the peer
//   auto changes = store.history().ChangesSince(their_heads, note);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_HISTORY_READS_H_
#define TAVRY_VSYNC_DOCSTORE_HISTORY_READS_H_

#include <cstdint>
#include <map>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class HistoryReads {
 public:
  // `core` and `docs` (for its snapshots and the graph with what the snapshot covers) outlive
  // the reads.
  HistoryReads(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  HistoryReads(const HistoryReads&) = delete;
  HistoryReads& operator=(const HistoryReads&) = delete;

  // Every change of the note's graph that `heads` do not reach, with its dependencies.
  base::Result<std::map<Hash32, std::vector<Hash32>>> ChangesAfter(const Heads& heads,
                                                                   const NoteID& note);
  // The document replayed from the whole stored history, the snapshot ignored.
  base::Result<crdt::Doc> LoadHistory(const NoteID& note);
  // The keys of the note's changes that `heads` lack; a change the snapshot covers or a held
  // home base reaches only when it is stored, none before a cut. Without a graph, from a replay.
  base::Result<std::vector<ChunkKey>> MissingFor(const Heads& heads, const NoteID& note);
  // The opened bytes of the stored changes that `heads` lack (after a cut, only those built on
  // it); a change not stored is left out.
  base::Result<std::vector<std::vector<uint8_t>>> ChangesSince(const Heads& heads,
                                                               const NoteID& note);
  // The note's stored chunks of kind 3 (never its snapshot slot), in listing order: snapshot
  // bases its history starts from. The listing's or the pack index's error; a chunk that cannot
  // be read is not counted.
  base::Result<std::vector<ChunkKey>> HeldBases(const NoteID& note);
  // HeldBases finds at least one.
  bool HoldsBase(const NoteID& note);
  // Every one of `heads` is stored or covered by the snapshot; false when no graph is built.
  bool HoldsAll(const Heads& heads, const NoteID& note);
  // Opens one stored chunk under the store's current keys.
  base::Result<OpenedChunk> OpenChunk(const ChunkKey& key);

 private:
  StoreCore& core_;
  DocStore& docs_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_HISTORY_READS_H_
