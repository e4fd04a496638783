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
#include <set>

#include "base/result.h"
#include "vsync/changes/change_seal.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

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
  // holds chunks of both rings; a failed or cut-short pass is run again in full. The first error
  // is returned; the notes done stay resealed.
  base::Result<void> ReEncrypt(const ChunkSealer& ring);
  // The key ring every open and seal uses now; replaced by UseKeys and ReEncrypt.
  const ChunkSealer& Sealer() const { return core_.Keys(); }
  // The quarantine generation: raised whenever a held chunk may land now.
  uint64_t QuarGen() const { return core_.quar_gen.load(); }

 private:
  base::Result<void> ResealNote(const ChunkSealer& open, const ChunkSealer& seal,
                                const NoteID& note);
  base::Result<void> ResealSlots(const ChunkSealer& open, const ChunkSealer& seal,
                                 const NoteID& note);
  void SweepOrphanProjections(const std::set<NoteID>& kept);

  StoreCore& core_;
  DocStore& docs_;
  std::atomic<const ChunkSealer*>& keys_;  // replaced only under the core's keys_mu for writing
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STORE_RING_H_
