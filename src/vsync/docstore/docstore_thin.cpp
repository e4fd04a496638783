#include <fmt/format.h>

#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<int> DocStore::ThinAgainst(const std::vector<ChunkKey>& at_bucket,
                                        const NoteID& note) {
  if (IsReserved(note)) {
    return base::Error::WrapText(fmt::format("{}: {} is a document whose history is its authority",
                                             ErrNotMine.Text(), NoteHex(note)),
                                 ErrNotMine);
  }
  thinning_ = true;
  if (Thinned(note)) return 0;
  std::set<Hash32> at_node;
  for (const ChunkKey& k : at_bucket) {
    if (k.note == note && !IsSnapshot(k)) at_node.insert(k.hash);
  }
  if (at_node.empty()) return 0;  // nothing could be fetched back: no snapshot is worth writing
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
  if (covered != logged) {
    // A snapshot that reads otherwise than the log would stand in for history it does not hold.
    (void)blobs_.DeleteSnapshot(note);
    NoteCutHash(note, false, Hash32{});
    graph_.Forget(note);
    return ErrNotMine;
  }
  std::set<Hash32> drop;
  for (const Hash32& h : at_node) {
    if (covered.count(h)) drop.insert(h);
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
