// NoteSlots: the two records a note keeps beside its changes, its projection (kind 4) and its
// embedding vectors (kind 7), one sealed chunk each under the note's slot key. They are this
// device's alone: the blob store's listing of a note leaves them out, so a round never sends
// them, and what they hold is rebuilt from the note whenever one is missing or does not open.
//
//   store.slots().PutProjection(frame, note);
//   auto frame = store.slots().Projection(note);   // ErrNoProjection when none is stored
//
// Thread safety: every method may be called from any thread; a seal holds the store's key lock
// for reading, so a reseal never sees half of one.
#ifndef TAVRY_VSYNC_DOCSTORE_NOTE_SLOTS_H_
#define TAVRY_VSYNC_DOCSTORE_NOTE_SLOTS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/mutex.h"
#include "base/result.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/docstore/projection_errors.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

class NoteSlots {
 public:
  // `blobs`, and the store's key ring with the lock under which it is replaced, outlive the slots.
  NoteSlots(FSBlobStore& blobs, const std::atomic<const ChunkSealer*>& keys,
            base::SharedMutex& keys_mu)
      : blobs_(blobs), keys_(keys), keys_mu_(keys_mu) {}
  NoteSlots(const NoteSlots&) = delete;
  NoteSlots& operator=(const NoteSlots&) = delete;

  // Seals `frame` as the note's projection under its slot key, replacing the one before.
  // The sealer's and the blob store's errors.
  base::Result<void> PutProjection(base::ByteSpan frame, const NoteID& note);
  // The note's projection frame. ErrNoProjection when none is stored; the opening error; a chunk
  // of another kind fails as "%w: note %x holds a kind-%d chunk in its projection slot" over
  // ErrMalformedProjection.
  base::Result<std::vector<uint8_t>> Projection(const NoteID& note);
  base::Result<void> DropProjection(const NoteID& note);
  // The same for the note's embedding vectors (ErrNoVectors, ErrMalformedVectors).
  base::Result<void> PutVectors(base::ByteSpan vectors, const NoteID& note);
  base::Result<std::vector<uint8_t>> Vectors(const NoteID& note);
  base::Result<void> DropVectors(const NoteID& note);
  base::Result<std::vector<NoteID>> VectorIDs() { return blobs_.ListVectors(); }
  // Every note's vectors from the one cache file; entries that do not open as vectors under the
  // current keys are left out. Nothing without a cache or with an empty one; the load's error.
  base::Result<std::optional<std::map<NoteID, std::vector<uint8_t>>>> AllVectors();
  // Seals every entry under the current keys (entries that fail to seal are left out) and saves
  // them as the cache in one piece.
  base::Result<void> SaveVectorCache(const std::map<NoteID, std::vector<uint8_t>>& entries);

 private:
  const ChunkSealer& Keys() const { return *keys_.load(); }

  FSBlobStore& blobs_;
  const std::atomic<const ChunkSealer*>& keys_;
  base::SharedMutex& keys_mu_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_NOTE_SLOTS_H_
