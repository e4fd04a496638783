#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<int> DocStore::ThinAgainst(const std::vector<ChunkKey>& at_bucket,
                                        const NoteID& note) {
  if (SnapshotIsCut(note)) return ErrNotMine;
  if (auto done = Snapshot(note); !done.ok()) {
    if (base::Is(done.error(), ErrPartialHistory)) return ErrNotMine;
    return done.error();
  }
  // The snapshot must stand for exactly what the change log holds before any change goes.
  TAVRY_ASSIGN_OR_RETURN(LoadedState from_log, LoadFull(note));
  TAVRY_ASSIGN_OR_RETURN(SnapshotRead snap, ReadSnapshotCut(note));
  std::set<Hash32> covered;
  for (const crdt::ChangeMeta& m : snap.record.metas) covered.insert(ToHash32(m.hash));
  std::set<Hash32> logged;
  for (const crdt::ChangeMeta& m : from_log.doc.ChangeMetadata()) logged.insert(ToHash32(m.hash));
  if (covered != logged) return ErrNotMine;
  std::set<Hash32> drop;
  for (const ChunkKey& k : at_bucket) {
    if (k.note == note && covered.count(k.hash)) drop.insert(k.hash);
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> stored, blobs_.List(note));
  std::erase_if(drop, [&](const Hash32& h) {
    return std::none_of(stored.begin(), stored.end(),
                        [&](const ChunkKey& k) { return k.hash == h; });
  });
  if (drop.empty()) return 0;
  TAVRY_RETURN_IF_ERROR(blobs_.DeleteMany(note, drop));
  graph_.Forget(note);
  Touched(note);
  return int(drop.size());
}

}  // namespace tavry::vsync
