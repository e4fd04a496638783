// StoreRing: the key ring every open and seal of the store uses, replaced in place or with every
// stored chunk sealed again under the new one. A replacement raises the core's ring serial (so
// work done ahead under the old ring is not taken up) and the quarantine generation (so held
// chunks are tried again).
//
//   store.ring().UseKeys(*ring);              // later opens and seals use `ring`
//   auto done = store.ring().ReEncrypt(*next); // every note resealed under `next`
//
// Thread safety: every method may be called from any thread; a reseal holds the core's keys_mu
// for writing one note at a time, so opens and ingests wait only for that note.
#ifndef TAVRY_VSYNC_DOCSTORE_STORE_RING_H_
#define TAVRY_VSYNC_DOCSTORE_STORE_RING_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/changes/change_seal.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;
class Keyring;

class StoreRing {
 public:
  // `core`, `docs` (for its graph, marks and cuts) and `keys`, the pointer the core reads, outlive
  // the ring.
  StoreRing(StoreCore& core, DocStore& docs, std::atomic<const ChunkSealer*>& keys)
      : core_(core), docs_(docs), keys_(keys) {}
  StoreRing(const StoreRing&) = delete;
  StoreRing& operator=(const StoreRing&) = delete;

  // Installs `ring` (which outlives the store) for every later open and seal.
  void UseKeys(const ChunkSealer& ring);
  // Switches to `ring`, then seals every stored chunk of every note again under it (the old ring
  // still opens what it sealed until then): changes, snapshot, projection, vectors, and the
  // quarantine. Each note's packed chunks are replaced in one atomic rewrite, so a note never
  // holds chunks of both rings; a failed or cut-short pass is run again in full. A chunk neither
  // ring opens (a scope this device holds no key for, or damage) stays byte for byte as it was,
  // and the pass goes on; how many is logged. The first error is returned; the notes done stay
  // resealed.
  base::Result<void> ReEncrypt(const ChunkSealer& ring);
  // ---- Chunks under retired home generations (store_retired.cpp) ----
  // Seals again under the current generation every chunk and slot of a home-scope note whose
  // header names a generation the current Keyring has retired (nothing for another ring). The
  // notes found and how many chunks and slots were resealed; the first read, open, seal, store
  // or slot error ends it, and what was resealed stays so.
  struct Resealed {
    std::vector<NoteID> notes;
    int count = 0;
  };
  base::Result<Resealed> ResealRetired();
  // Per home-scope note holding chunks or slots sealed under one of `gens`, how many; empty for
  // an empty set without reading the store. The listing's error.
  base::Result<std::map<NoteID, int>> UnderGenerations(const std::set<uint16_t>& gens);
  // Switches to `next` once every resealed arrival reached the bucket: the quarantine is resealed
  // while the current ring still opens it, then `finish` runs (writing the keyring file), all
  // under the key write lock. False, with nothing switched and `finish` not run, while a push is
  // owed; `finish`'s error, the ring kept, when it fails. Done raises the quarantine generation.
  base::Result<bool> FinishRotation(const ChunkSealer& next,
                                    const std::function<base::Result<void>()>& finish);
  // Held chunks under a retired generation of `next` (a Keyring), opened with `old` and resealed
  // with `next` in their places; how many. A chunk that does not open or seal stays as it is.
  int ResealHeldLocked(const ChunkSealer& old, const ChunkSealer& next)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(core_.keys_mu);
  // The bucket still lacks the resealed copies of these notes' chunks.
  void OweResealedPush(const std::vector<NoteID>& notes);
  // The notes owed (in no order), and none owed after.
  std::vector<NoteID> TakeResealedArrivals();
  bool ResealedOwed() const;
  // The header of every key whose chunk is stored here with one: through the pack index at once,
  // then each key it could not place read on its own.
  std::map<ChunkKey, ChunkHead> LocalHeads(const std::vector<ChunkKey>& keys, const NoteID& note);
  std::optional<ChunkHead> LocalHead(const ChunkKey& key);

  // The key ring every open and seal uses now; replaced by UseKeys and ReEncrypt.
  const ChunkSealer& Sealer() const { return core_.Keys(); }
  // The quarantine generation: raised whenever a held chunk may land now.
  uint64_t QuarGen() const { return core_.quar_gen.load(); }

 private:
  // How many of the note's chunks `open` does not open, kept as they are.
  base::Result<int> ResealNote(const ChunkSealer& open, const ChunkSealer& seal,
                               const NoteID& note);
  base::Result<void> ResealSlots(const ChunkSealer& open, const ChunkSealer& seal,
                                 const NoteID& note);
  base::Result<void> ResealSnapshot(const ChunkSealer& open, const ChunkSealer& seal,
                                    const NoteID& note);
  base::Result<void> ResealProjection(const ChunkSealer& open, const ChunkSealer& seal,
                                      const NoteID& note);
  base::Result<void> ResealVectors(const ChunkSealer& open, const ChunkSealer& seal,
                                   const NoteID& note);
  using GenTest = std::function<bool(uint16_t scope_gen)>;
  // Per home-scope note, its chunks and slots whose scope generation passes `test`.
  base::Result<std::map<NoteID, int>> CountUnder(const Keyring& ring, const GenTest& test);
  // The note's slots that are stored with a header, in order: snapshot, projection, vectors.
  struct Slot {
    ChunkHead head;
    base::Result<void> (StoreRing::*reseal)(const ChunkSealer&, const ChunkSealer&, const NoteID&);
  };
  std::vector<Slot> SlotsOf(const NoteID& note);
  base::Result<int> ResealGensOf(const GenTest& test, const NoteID& note);
  void SweepOrphanProjections(const std::set<NoteID>& kept);

  StoreCore& core_;
  DocStore& docs_;
  std::atomic<const ChunkSealer*>& keys_;  // replaced only under the core's keys_mu for writing
  mutable base::Mutex owed_mu_;            // a leaf; after keys_mu when both are held
  std::set<NoteID> owed_ ABSL_GUARDED_BY(owed_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STORE_RING_H_
