// Sync of one vault's document store with bucket peers at relay nodes: whole rounds with a
// bucket (the bulk round over one manifest, falling back to a note-by-note comparison), pushes
// of chosen notes, pulls of one note by name, drops of notes the store no longer keeps, and the
// pull from a peer that works out what is missing itself.
//
//   BucketSync sync(store);
//   RoundResult round = sync.SyncBlobs(peer);   // landed notes, and the error if it ended on one
//   for (const NoteID& note : round.landed) engine.Reread(note);
//
// Every chunk moves as it is stored, sealed and signed; every chunk taken in passes the store's
// Ingest, which opens, verifies and judges it. What outlives a round (the convergence marks of
// each bucket, futile-push counts, the chunks found too large to send) is the store's.
//
// Thread safety: every method may be called from any thread; the callers run one round per
// vault at a time, and a round holds no lock across a request.
#ifndef TAVRY_VSYNC_BUCKETSYNC_BUCKET_SYNC_H_
#define TAVRY_VSYNC_BUCKETSYNC_BUCKET_SYNC_H_

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

// The notes whose documents took a chunk, and the error the operation ended on, if any: what
// landed before an error stays landed.
struct RoundResult {
  std::vector<NoteID> landed;
  std::optional<base::Error> error;
  bool ok() const { return !error.has_value(); }
};

// The counts of one pull by name.
struct PulledOne {
  int took = 0;     // chunks stored
  int refused = 0;  // fetched and not stored: refused, or held until what they build on arrives
  int holes = 0;    // listed by the peer and not given
};

// A pull by name: its counts, and the error it ended on, if any; the counts then are those
// gathered before it, as what was taken stays taken.
struct PullOneResult {
  PulledOne counts;
  std::optional<base::Error> error;
  bool ok() const { return !error.has_value(); }
};

// Where a note's history in a shared scope begins; empty heads: the whole history.
using StartFn = std::function<Heads(const NoteID&)>;
// One chunk fetched from the peer a filter is asked about.
using FetchOne = std::function<base::Result<ChunkBytes>(const ChunkKey&)>;
// Asked per note with the peer's keys of it: nothing, or a test of which keys to fetch (an
// attachment's pieces that the device does not want yet are left at the bucket).
using KeyFilter = std::function<bool(const ChunkKey&)>;
using AssetFilter = std::function<std::optional<KeyFilter>(
    const NoteID&, const std::vector<ChunkKey>&, const FetchOne&)>;

class BucketSync {
 public:
  // `store` outlives this.
  explicit BucketSync(DocStore& store) : store_(store) {}
  BucketSync(const BucketSync&) = delete;
  BucketSync& operator=(const BucketSync&) = delete;

  // Set before any round runs; without one the store's own rule decides what of an attachment
  // a round fetches.
  void SetAssetFilter(AssetFilter filter) { asset_filter_ = std::move(filter); }

  // ---- Whole rounds: the bulk round with a bulk peer, else (or when it fails) note by note ----
  RoundResult SyncBlobs(BlobPeer& peer);
  RoundResult PullBlobs(BlobPeer& peer);
  // Pushes only `push`, each from its start in the scope.
  RoundResult SyncScopeBlobs(BlobPeer& peer, const std::vector<NoteID>& push, const StartFn& start);
  RoundResult PullScopeBlobs(BlobPeer& peer);

  // ---- Note by note ----
  // Sends every stored chunk of the notes that is not known unsendable, past the peer's limit or
  // (with `start`) at or behind the note's start, whether or not the bucket holds it; with a bulk
  // peer in batches, falling back to one put per chunk for good when a batch is refused.
  base::Result<void> PushNotes(BlobPeer& peer, const std::vector<NoteID>& notes,
                               const StartFn& start = nullptr);
  base::Result<void> PushAllBlobs(BlobPeer& peer);
  // Every chunk the peer lists that the store lacks and does not leave at the bucket, for notes
  // the store does not skip; an attachment's pieces only as the asset filter lets them through.
  RoundResult PullNotes(BlobPeer& peer);
  PullOneResult PullOneReport(BlobPeer& peer, const NoteID& note);
  base::Result<void> PullOne(BlobPeer& peer, const NoteID& note);
  // Drops from the bucket the notes the store skips that `may_drop` (absent: all) allows; the
  // count of drops that succeeded. 0 for a peer that cannot drop.
  base::Result<int> DropPurged(BlobPeer& peer, const std::function<bool(const NoteID&)>& may_drop);
  RoundResult Sync(Peer& peer);

 private:
  struct BulkPlan;
  struct BulkTally;
  // Steps of the bulk round (bulk_round.cpp, bulk_transfer.cpp).
  base::Result<void> PlanNote(const NoteID& note, const BucketManifest& manifest, BlobPeer& peer,
                              bool push_all, const std::set<NoteID>* push, const StartFn& start,
                              bool home, BulkPlan& plan);
  // Marks the listed snapshot bases and puts the pulls in the order they are fetched in; counts
  // each note's pulls still to be taken in when the store applies in batches.
  void OrderPulls(const BucketManifest& manifest, BulkPlan& plan);
  base::Result<void> PullPlanned(BulkBlobPeer& bulk, BulkPlan& plan, BulkTally& tally);
  // Debug lines on what each of the note's held changes waits on and why the round does or does
  // not fetch it; `heads` are those of `there` when the manifest gave them.
  void ExplainHeld(const NoteID& note, const std::vector<ChunkKey>& there,
                   const std::vector<ChunkHead>* heads, const Keyring* ring);
  // Takes every stale note of `notes` out of the stale set, logging what was and was not
  // replaced.
  void ReviewStale(const std::vector<NoteID>& notes, const BulkPlan& plan);
  void ForgetBad(BlobPeer& peer, BulkPlan& plan);
  base::Result<void> PushPlanned(BulkBlobPeer& bulk, BlobPeer& peer, BulkPlan& plan,
                                 BulkTally& tally);
  // The bulk round; an error means the caller falls back.
  RoundResult BulkRound(BulkBlobPeer& bulk, BlobPeer& peer, bool push_all,
                        const std::vector<NoteID>* push, const StartFn& start, bool home);
  RoundResult NoteByNoteSync(BlobPeer& peer);
  RoundResult NoteByNotePull(BlobPeer& peer);
  // Whether the chunk may go out: not past the peer's limit, and its bytes the change its key
  // names (logged when not).
  bool Sendable(const ChunkBytes& bytes, int64_t limit, const ChunkKey& key);
  // The hashes at or behind the note's start in the scope: none without `start` or when it gives
  // empty heads. The graph's error.
  base::Result<std::set<Hash32>> BehindStart(const NoteID& note, const StartFn& start);
  // The hashes of the note the rounds neither fetch nor push: thinned away or let go.
  std::set<Hash32> PassedOver(const NoteID& note);
  // Whether a listed key the store lacks is left at the bucket: `passed` over, or refused here
  // under the membership as it stands, so fetching it could only bring the same refusal every
  // round and keep the bucket from ever counting as converged.
  bool LeftAtBucket(const ChunkKey& key, const std::set<Hash32>& passed);
  // What of the note a round fetches: every key when it is no attachment (nothing returned).
  std::optional<KeyFilter> FilterFor(const NoteID& note, const std::vector<ChunkKey>& listed,
                                     const std::vector<ChunkKey>& stored, const FetchOne& fetch);
  void NoteSkipped(const base::Error& err, const NoteID& note);

  DocStore& store_;
  AssetFilter asset_filter_;

  base::Mutex skipped_mu_;
  std::map<NoteID, std::chrono::steady_clock::time_point> skipped_at_ ABSL_GUARDED_BY(skipped_mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BUCKETSYNC_BUCKET_SYNC_H_
