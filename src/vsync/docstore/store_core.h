// StoreCore: what a DocStore shares with its facets (bucket_marks.h, outgoing_chunks.h, ...):
// the blob store and its folder's file system, the key ring with the lock under which it is
// replaced and its serial, the sealing every open uses, the signer, the verifier, the author
// index, the salvage folder, the quarantine of held chunks and the generation counters loads,
// commits and ingest share. The DocStore builds it from its own members and
// outlives every facet that holds it; a facet reaches the rest of the store only through the
// DocStore's public face and the loads and bookkeeping of store_internals.h.
//
//   explicit BucketMarks(StoreCore& core, const DocStore& docs);
//   ...core_.blobs.ListNotes()... OpenChange(core_.sealing(), bytes, key)...
//
// Thread safety: the references never change; each object says how it may be shared.
#ifndef TAVRY_VSYNC_DOCSTORE_STORE_CORE_H_
#define TAVRY_VSYNC_DOCSTORE_STORE_CORE_H_

#include <atomic>
#include <functional>

#include "base/mutex.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_seal.h"
#include "vsync/docstore/quarantine.h"
#include "vsync/docstore/store_internals.h"
#include "vsync/fsys/fsys.h"

namespace tavry::vsync {

struct StoreCore {
  FSBlobStore& blobs;
  Fs& fs;
  const std::atomic<const ChunkSealer*>& keys;  // replaced only under keys_mu held for writing
  base::SharedMutex& keys_mu;
  // The store's current keys, signer and author index, marking a note stale when a chunk of it
  // is sealed under a key this device lacks. REQUIRES: keys_mu held for reading while in use.
  std::function<ChangeSealing()> sealing;
  // The store's loads and bookkeeping beyond its public face (store_internals.h).
  StoreInternals& store;
  const Signer* signer;      // may be null
  const Verifier* verifier;  // may be null
  AuthorIndex& authors;      // who signed each change opened or verified in this run
  // Where a note's chunks set aside go; empty: nothing is set aside.
  const std::function<std::string(const NoteID&)>& salvage_dir;

  // Raised with each replacement of the key ring: work done under one ring is taken up only
  // while it stands.
  uint64_t ring_serial ABSL_GUARDED_BY(keys_mu) = 0;
  // Raised whenever a held chunk may land now: a note's chunks changed, or the keys did.
  std::atomic<uint64_t> quar_gen{0};
  // Raised whenever a membership document (the home manifest, a scope manifest) changed.
  std::atomic<uint64_t> membership_gen{0};
  // Arrived chunks that may not land yet.
  Quarantine quarantine{};

  const ChunkSealer& Keys() const { return *keys.load(); }
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_STORE_CORE_H_
