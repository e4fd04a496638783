// HistoryThinning: a note's history thinned against the vault's bucket, and fetched back from it:
// a fresh snapshot proven to read like the change log stands in for the changes the bucket
// holds; what it covers, and the holes the note builds on, are pulled back on request.
//
//   store.thinning().SetThinning(true);
//   int gone = *store.thinning().ThinAgainst(listing, bucket, note);
//   int back = *store.thinning().PullHoles(bucket, note);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_HISTORY_THINNING_H_
#define TAVRY_VSYNC_DOCSTORE_HISTORY_THINNING_H_

#include <atomic>
#include <functional>
#include <set>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class BlobPeer;
class BulkBlobPeer;
class DocStore;

class HistoryThinning {
 public:
  // `core` and `docs` (for its snapshots, graphs, versions and ingest) outlive the thinning.
  HistoryThinning(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  HistoryThinning(const HistoryThinning&) = delete;
  HistoryThinning& operator=(const HistoryThinning&) = delete;

  // Writes a snapshot of the note, checks that it reads like the change log (same heads, same
  // StateDigest), then deletes the change chunks it covers that `at_bucket` lists, once `bucket`
  // gave every one of them back equal to the copy here (same bytes, or the same payload opened
  // here); a chunk not given back or different keeps the whole note this time. The count
  // deleted. ErrNotMine when the note's history cannot be vouched for here: a reserved note, a
  // cut, or a snapshot that reads otherwise than the log (the snapshot is then removed).
  base::Result<int> ThinAgainst(const std::vector<ChunkKey>& at_bucket, BulkBlobPeer& bucket,
                                const NoteID& note) {
    return ThinAgainst(at_bucket, &bucket, note);
  }
  // As above, taking the listing's word for what the bucket holds.
  base::Result<int> ThinAgainst(const std::vector<ChunkKey>& at_bucket, const NoteID& note) {
    return ThinAgainst(at_bucket, nullptr, note);
  }
  // Fetches back from the peer the note's changes its snapshot covers that are not stored here,
  // in requests of at most 256 keys, and ingests them. A peer offering heads is not asked for
  // chunks this device's keys cannot open. ErrBeforeThisDevice when nothing landed and some
  // could not be opened here; ErrEarlierGone when none wanted could be had, or nothing was
  // wanted and the note is still thinned; the first request's error.
  base::Result<void> PullCovered(BlobPeer& peer, const NoteID& note);
  // The changes the note's stored changes and snapshot build on that are neither stored, covered
  // by the snapshot, nor reached by a held home base: none for a note whose snapshot is a cut or
  // whose chunks cannot be listed. In no fixed order.
  std::vector<Hash32> HistoryHoles(const NoteID& note);
  // Asks the getter for the holes in requests of at most 256 keys and ingests what it returns;
  // how many landed. Only a request's error fails it.
  base::Result<int> PullHoles(BulkBlobPeer& getter, const NoteID& note);
  // Told once thinning wrote the note's snapshot, before it is checked against the log, so a
  // test can put another one in its place.
  std::function<void(const NoteID&)> thin_snapshot_for_testing;
  // While thinning is on, the changes the note's snapshot covers: bucket rounds fetch none of
  // them back. Empty while it is off or when the note's graph cannot be built.
  std::set<Hash32> CoveredAway(const NoteID& note);
  // The stored change chunks that open here but do not parse as a change; the listing's error.
  base::Result<std::vector<ChunkKey>> UnparseableChanges(const NoteID& note);
  void SetThinning(bool on) { thinning_ = on; }
  bool Thinning() const { return thinning_; }

 private:
  base::Result<int> ThinAgainst(const std::vector<ChunkKey>& at_bucket, BulkBlobPeer* bucket,
                                const NoteID& note);
  // No error when the snapshot's document and the whole change log replayed read alike; else
  // how they differ.
  base::Result<void> SnapshotMatchesReplay(const crdt::Doc& snapshot, const crdt::Doc* replayed,
                                           const NoteID& note);
  // True when the bucket gives back every chunk of `drop` equal to the stored copy.
  bool GivenBackWhole(BulkBlobPeer& bucket, const std::set<Hash32>& drop, const NoteID& note);
  bool SameAsStored(base::ByteSpan theirs, base::ByteSpan mine, const ChunkKey& key);
  // Asks `getter` for `wanted` in requests of at most 256 keys and ingests every chunk it gives;
  // how many landed. A request's error stops it and is left in `failed`.
  int IngestInBatches(BulkBlobPeer& getter, const std::vector<ChunkKey>& wanted,
                      base::Result<void>& failed);

  StoreCore& core_;
  DocStore& docs_;
  std::atomic<bool> thinning_{false};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_HISTORY_THINNING_H_
