// Sealing a change into its signed envelope and opening it again, with the author index that
// remembers who made each change this store has seen.
//
//   ChangeSealing s{&ring, &signer, &authors};
//   TAVRY_ASSIGN_OR_RETURN(auto chunk, SealChange(s, change_bytes, key));
//   TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, OpenChange(s, chunk, key));  // change bytes
//
// Opening does not verify the signature: that happens where changes arrive from peers.
#ifndef TAVRY_VSYNC_CHANGES_CHANGE_SEAL_H_
#define TAVRY_VSYNC_CHANGES_CHANGE_SEAL_H_

#include <functional>
#include <map>

#include "base/mutex.h"
#include "vsync/changes/change_authority.h"
#include "vsync/keys/chunk_sealer.h"

namespace tavry::vsync {

// Who made each change: note -> change hash -> attribution. Thread-safe; the provenance hook is
// called without the lock held.
class AuthorIndex {
 public:
  void SetProvenanceHook(std::function<void(const NoteID&, const Provenance&)> hook);
  void Record(const ChunkKey& key, const Attribution& attribution);
  std::optional<Attribution> Get(const ChunkKey& key) const;
  void Forget(const NoteID& note);

 private:
  mutable base::Mutex mu_;
  std::map<NoteID, std::map<Hash32, Attribution>> by_ ABSL_GUARDED_BY(mu_);
  std::function<void(const NoteID&, const Provenance&)> on_prov_ ABSL_GUARDED_BY(mu_);
};

struct ChangeSealing {
  const ChunkSealer* ring = nullptr;
  const Signer* signer = nullptr;  // null on a device without an identity for the vault
  AuthorIndex* authors = nullptr;
  // Told when a stored chunk fails to authenticate ("vsync: malformed chunk").
  std::function<void()> on_auth_failure;
  // Told when a chunk of the note names a key this device lacks.
  std::function<void(const NoteID&)> mark_stale;
};

// The sealed kind-1 chunk of `change` under `key`. ErrNoIdentity without a signer or attribution;
// ErrProvenanceTooLong for provenance JSON over 1024 bytes; the ring's error otherwise.
base::Result<std::vector<uint8_t>> SealChange(const ChangeSealing& s, base::ByteSpan change,
                                              const ChunkKey& key);

// The chunk's kind and payload; for kinds 1 and 2 the change bytes inside the envelope, whose
// author is recorded. The ring's and the envelope's errors are returned unchanged.
base::Result<OpenedChunk> OpenChange(const ChangeSealing& s, base::ByteSpan chunk,
                                     const ChunkKey& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHANGES_CHANGE_SEAL_H_
