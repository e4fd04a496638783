// BucketMarks: a DocStore's digest and its convergence marks with the buckets it syncs with
// (convergence.h), by which a round with a bucket that neither side moved since is skipped.
//
//   if (store.marks().BucketConverged(peer)) return;   // one digest request, often no listing
//   Hash32 before = *store.marks().LocalDigest();
//   ... the round ...
//   store.marks().MarkConverged(bucket, before, pulled, remote, deferred);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_BUCKET_MARKS_H_
#define TAVRY_VSYNC_DOCSTORE_BUCKET_MARKS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vsync/docstore/convergence.h"
#include "vsync/docstore/store_core.h"

namespace tavry::vsync {

class DocStore;

class BucketMarks {
 public:
  // `core` and `docs` (for its stale notes, held chunks and refusals) outlive the marks.
  BucketMarks(StoreCore& core, const DocStore& docs) : core_(core), docs_(docs) {}
  BucketMarks(const BucketMarks&) = delete;
  BucketMarks& operator=(const BucketMarks&) = delete;

  // The digest over every key the blob store lists, skipped and reserved notes included;
  // remembered while the blob store's write mark stands. The listing's error.
  base::Result<Hash32> LocalDigest();
  // True only when nothing moved on either side since the round that left the bucket's mark:
  // no stale note, no held change, no refusal that may lift, the same home generation, a
  // deferred mark's capability epoch unchanged and not 0, and both digests equal to the mark's
  // (the bucket's from one request). False for a peer offering no BucketKeyed or no
  // BucketDigester, or on any error.
  template <typename Peer>
  bool BucketConverged(Peer& peer) {
    return BucketConvergedWith(dynamic_cast<const BucketKeyed*>(&peer),
                               dynamic_cast<BucketDigester*>(&peer));
  }
  bool BucketConvergedWith(const BucketKeyed* keyed, BucketDigester* digester);
  // The end of a round with `bucket`: when the local digest now is `before` (the round's first)
  // XOR `pulled` (the keys it took in), so that nothing else changed the store, the bucket's
  // mark becomes `remote` and that digest, saved (a failed save is logged); true then.
  // `deferred`: chunks were passed over.
  bool MarkConverged(const std::string& bucket, const Hash32& before, const Hash32& pulled,
                     const Hash32& remote, bool deferred);
  // The keys were pushed to the bucket outside a round: both sides of its mark gained them.
  void LivePushed(const std::string& bucket, const std::vector<ChunkKey>& keys);
  ConvergedMarks ConvergedBuckets() const { return marks_.Saved(); }
  void RestoreConverged(const ConvergedMarks& saved) { marks_.Restore(saved); }
  // Drops every mark and removes the saved ones.
  void ForgetConverged() { marks_.Forget(); }
  // Where the marks are saved across runs (ConvergedMarksJson); set once while the vault opens.
  void KeepMarksIn(std::string path) { marks_.KeepIn(core_.fs, std::move(path)); }
  // Restores the saved marks (none saved is none); the read's and the parse's errors.
  base::Result<void> RestoreSavedMarks() { return marks_.Load(); }
  void NotePushFutility(const std::string& bucket, bool futile) {
    marks_.NotePushFutility(bucket, futile);
  }
  std::pair<std::string, int64_t> FutilePushes() const { return marks_.FutilePushes(); }

 private:
  // The key generation of the key ring's file when the store's ring is this device's own
  // Keyring, else 0.
  uint16_t HomeGen() const;

  StoreCore& core_;
  const DocStore& docs_;
  ConvergenceMarks marks_;
  DigestCache digest_at_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_BUCKET_MARKS_H_
