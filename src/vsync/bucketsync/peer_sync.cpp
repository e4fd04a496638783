// The round entry points, and the pull from a peer that works out what the store lacks.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::vsync {

namespace {

constexpr std::chrono::seconds kSkippedLogGap{60};

}  // namespace

// A bulk peer gets the bulk round first. If that fails, its error is discarded and the slower way
// starts afresh, listing both sides again, so the result describes the second attempt alone.
RoundResult BucketSync::SyncBlobs(BlobPeer& peer) {
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    RoundResult round = BulkRound(*bulk, peer, true, nullptr, nullptr, true);
    if (round.ok()) return round;
  }
  return NoteByNoteSync(peer);
}

// The same fallback as SyncBlobs, but the second way only pulls, so nothing is put to the peer
// there.
RoundResult BucketSync::PullBlobs(BlobPeer& peer) {
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    RoundResult round = BulkRound(*bulk, peer, false, nullptr, nullptr, true);
    if (round.ok()) return round;
  }
  return NoteByNotePull(peer);
}

// In the fallback the pull comes first and a failed pull stops the push. When the push fails, the
// result carries its error together with the notes the pull landed.
RoundResult BucketSync::SyncScopeBlobs(BlobPeer& peer, const std::vector<NoteID>& push,
                                       const StartFn& start) {
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    RoundResult round = BulkRound(*bulk, peer, false, &push, start, false);
    if (round.ok()) return round;
  }
  RoundResult pulled = PullNotes(peer);
  if (!pulled.ok()) return pulled;
  base::Result<void> pushed = PushNotes(peer, push, start);
  if (!pushed.ok()) pulled.error = pushed.error();
  return pulled;
}

// Falls back to PullNotes and not to NoteByNotePull, so attachment pieces pass the filter and a
// failed fetch is reported.
RoundResult BucketSync::PullScopeBlobs(BlobPeer& peer) {
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    RoundResult round = BulkRound(*bulk, peer, false, nullptr, nullptr, false);
    if (round.ok()) return round;
  }
  return PullNotes(peer);
}

// At most one line per note in each gap. The time is stored only when a line is written, so skips
// at 0, 30 and 61 seconds log at 0 and 61; storing it on every call would silence a steady stream
// for good.
void BucketSync::NoteSkipped(const base::Error& err, const NoteID& note) {
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock covers the map alone and is released before the logging.
    base::MutexLock lock(skipped_mu_);
    auto it = skipped_at_.find(note);
    if (it != skipped_at_.end() && now - it->second < kSkippedLogGap) return;
    skipped_at_[note] = now;
  }
  base::Logf("vsync: a chunk of {} was offered and skipped: {}", DescribeNote(note), err.Text());
}

// The peer works out what is missing from the heads it is given, so no listings are compared here.
// Nothing is pushed.
RoundResult BucketSync::Sync(Peer& peer) {
  RoundResult out;
  base::Result<std::vector<NoteID>> mine = store_.Notes();
  base::Result<std::vector<NoteID>> theirs =
      mine.ok() ? peer.Notes() : base::Result<std::vector<NoteID>>(mine.error());
  if (!theirs.ok()) {
    out.error = theirs.error();
    return out;
  }
  std::set<NoteID> seen;
  for (const auto* list : {&*mine, &*theirs}) {
    for (const NoteID& note : *list) {
      // A note on both sides is asked about once, during the store's own list.
      if (!seen.insert(note).second || store_.whole_notes().Skipped(note)) continue;
      base::Result<Heads> haves = store_.Haves(note);
      base::Result<Peer::Chunks> missing =
          haves.ok() ? peer.Missing(note, *haves) : base::Result<Peer::Chunks>(haves.error());
      if (!missing.ok()) {
        out.error = missing.error();
        return out;
      }
      // Keys and chunks pair by position; if the lengths differ, the surplus is ignored.
      const size_t n = std::min(missing->keys.size(), missing->chunks.size());
      for (size_t i = 0; i < n; ++i) {
        base::Result<void> took = store_.ingest().Ingest(missing->chunks[i], missing->keys[i]);
        if (took.ok()) continue;
        // These two errors concern the one chunk, so the rest is still tried. Any other error ends
        // the sync.
        if (base::Is(took.error(), ErrNoKeyForNote) || base::Is(took.error(), ErrNotAllowed)) {
          NoteSkipped(took.error(), note);
          continue;
        }
        out.error = base::Error::Wrap(fmt::format("note {}: ", ShortHex(note)), took.error());
        // Earlier chunks of this note may have gone in before the failure, so it is named as
        // landed.
        out.landed.push_back(note);
        return out;
      }
      if (!missing->keys.empty()) out.landed.push_back(note);
    }
  }
  out.landed = store_.landed().ReportLanded(std::move(out.landed));
  return out;
}

}  // namespace tavry::vsync
