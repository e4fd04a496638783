// The note-by-note ways between the store and a bucket: list, compare, fetch or store, next note.
#include <fmt/format.h>

#include "base/crypto.h"
#include "vlog/vlog.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::vsync {

namespace {

// The hash alone is enough for comparing, as both listings are of the same note.
std::set<Hash32> HashesOf(const std::vector<ChunkKey>& keys) {
  std::set<Hash32> out;
  for (const ChunkKey& key : keys) out.insert(key.hash);
  return out;
}

// The store's notes, then the peer's not yet named; each once.
std::vector<NoteID> Merged(const std::vector<NoteID>& first, const std::vector<NoteID>& then) {
  std::vector<NoteID> out;
  std::set<NoteID> seen;
  for (const auto* list : {&first, &then}) {
    for (const NoteID& note : *list) {
      if (seen.insert(note).second) out.push_back(note);
    }
  }
  return out;
}

}  // namespace

// A peer that does not state a limit of its own gets the default.
int64_t ChunkLimitOf(BlobPeer& peer) {
  if (auto* limited = dynamic_cast<ChunkLimitPeer*>(&peer)) return limited->ChunkLimit();
  return kDefaultChunkLimit;
}

// Hashes the store has let go of on purpose, by thinning or behind a cut. Fetching them again
// would undo that, so the pulls here that work note by note subtract this set.
std::set<Hash32> BucketSync::PassedOver(const NoteID& note) {
  std::set<Hash32> out = store_.thinning().CoveredAway(note);
  if (std::optional<std::set<Hash32>> gone = store_.let_go().LetGone(note)) out.merge(*gone);
  return out;
}

// `passed` is the note's PassedOver set, computed once per note by the caller; the ingest is asked
// only about keys outside it.
bool BucketSync::LeftAtBucket(const ChunkKey& key, const std::set<Hash32>& passed) {
  return passed.contains(key.hash) || store_.ingest().RefusedAsBefore(key);
}

// No filter means that no key is held back on this ground. A configured asset_filter_ decides
// alone, and is asked for ordinary notes too.
std::optional<KeyFilter> BucketSync::FilterFor(const NoteID& note,
                                               const std::vector<ChunkKey>& listed,
                                               const std::vector<ChunkKey>& stored,
                                               const FetchOne& fetch) {
  if (asset_filter_) return asset_filter_(note, listed, fetch);
  // Only an id whose manifest one side lists is an attachment; both listings are at hand, so an
  // ordinary note costs the store no listing of its own.
  if (!AssetIn(listed, note) && !AssetIn(stored, note)) return std::nullopt;
  return store_.assets().AssetFilter(listed, fetch, note);
}

// Handles one note fully, pulling and then pushing, before the next. A failed listing, fetch,
// store read or put ends the round, while a chunk the ingest refuses is passed by and the round
// goes on.
RoundResult BucketSync::NoteByNoteSync(BlobPeer& peer) {
  RoundResult out;
  // A set, so a note is named once however many of its chunks landed.
  std::set<NoteID> landed;
  // Every exit goes through here. On an error the notes landed so far are returned as they are;
  // ReportLanded is called only when the round got to its end.
  auto finish = [&](std::optional<base::Error> err) {
    out.landed.assign(landed.begin(), landed.end());
    if (err) {
      out.error = std::move(err);
    } else {
      out.landed = store_.landed().ReportLanded(std::move(out.landed));
    }
    return out;
  };
  base::Result<std::vector<NoteID>> mine = store_.Notes();
  if (!mine.ok()) return finish(mine.error());
  base::Result<std::vector<NoteID>> theirs = peer.Notes();
  if (!theirs.ok()) return finish(theirs.error());
  auto* dropper = dynamic_cast<DroppingPeer*>(&peer);
  const int64_t limit = ChunkLimitOf(peer);
  for (const NoteID& note : Merged(*mine, *theirs)) {
    if (store_.whole_notes().Skipped(note)) {
      // A skipped note is neither pulled nor pushed. The result of the drop is ignored, so a
      // failure does not end the round.
      if (dropper && store_.rounds().DropAtBucket(note)) (void)dropper->Drop(note);
      continue;
    }
    base::Result<std::vector<ChunkKey>> stored = store_.ChunkKeysOf(note);
    if (!stored.ok()) return finish(stored.error());
    // Must come before peer.Keys: once the drop has worked, the listing comes back without the
    // note's old chunks, and the push below sends the stored ones anew. The reset is taken even
    // when the peer cannot drop.
    if (store_.let_go().TakeBucketReset(note) && dropper) (void)dropper->Drop(note);
    base::Result<std::vector<ChunkKey>> listed = peer.Keys(note);
    if (!listed.ok()) return finish(listed.error());
    // Both sets are fixed before the fetches. What is ingested below is not in `stored`, so it is
    // not pushed back to the bucket it came from.
    const std::set<Hash32> have = HashesOf(*stored), there = HashesOf(*listed);
    const std::set<Hash32> passed = PassedOver(note);
    std::optional<KeyFilter> filter =
        FilterFor(note, *listed, *stored, [&](const ChunkKey& key) { return peer.Get(key); });
    for (const ChunkKey& key : *listed) {
      // The cheap set lookup comes first, so a chunk the store already has costs no call to the
      // filter or the ingest.
      if (have.contains(key.hash) || (filter && !(*filter)(key)) || LeftAtBucket(key, passed) ||
          store_.unopenable().KnownUnopenable(key)) {
        continue;
      }
      base::Result<ChunkBytes> chunk = peer.Get(key);
      if (!chunk.ok()) return finish(chunk.error());
      if (store_.ingest().Ingest(*chunk, key).ok()) landed.insert(note);
    }
    for (const ChunkKey& key : *stored) {
      if (there.contains(key.hash)) continue;
      base::Result<std::vector<uint8_t>> chunk = store_.ChunkBytes(key);
      if (!chunk.ok()) return finish(chunk.error());
      // An oversized chunk is left out and the rest of the note still goes.
      if (store_.unsent().TooBigToSend(static_cast<int64_t>(chunk->size()), limit, key)) continue;
      base::Result<void> put = peer.Put(key, *chunk);
      if (!put.ok()) return finish(put.error());
    }
  }
  return finish(std::nullopt);
}

// More forgiving than NoteByNoteSync: a failed fetch skips that chunk and the pull goes on, so
// success does not mean every listed chunk arrived. A failed listing still ends it.
RoundResult BucketSync::NoteByNotePull(BlobPeer& peer) {
  RoundResult out;
  base::Result<std::vector<NoteID>> theirs = peer.Notes();
  if (!theirs.ok()) {
    out.error = theirs.error();
    return out;
  }
  std::vector<NoteID> landed;
  for (const NoteID& note : *theirs) {
    if (store_.whole_notes().Skipped(note)) continue;
    base::Result<std::vector<ChunkKey>> stored = store_.ChunkKeysOf(note);
    // A store error takes the place of the listing, so the single check below covers both calls
    // and the peer is not asked after a store failure.
    base::Result<std::vector<ChunkKey>> listed =
        stored.ok() ? peer.Keys(note) : base::Result<std::vector<ChunkKey>>(stored.error());
    // What landed stays in the store's landed record for the next report.
    if (!listed.ok()) {
      out.error = listed.error();
      return out;
    }
    const std::set<Hash32> have = HashesOf(*stored), passed = PassedOver(note);
    bool took = false;
    for (const ChunkKey& key : *listed) {
      if (have.contains(key.hash) || LeftAtBucket(key, passed) ||
          store_.unopenable().KnownUnopenable(key)) {
        continue;
      }
      base::Result<ChunkBytes> chunk = peer.Get(key);
      if (chunk.ok() && store_.ingest().Ingest(*chunk, key).ok()) took = true;
    }
    // Once per note, after all its chunks, so the list has no repeats as long as the peer's has
    // none.
    if (took) landed.push_back(note);
  }
  out.landed = store_.landed().ReportLanded(std::move(landed));
  return out;
}

// Unlike NoteByNotePull, the first failed fetch ends this pull, and the notes landed before it are
// returned with the error.
RoundResult BucketSync::PullNotes(BlobPeer& peer) {
  RoundResult out;
  base::Result<std::vector<NoteID>> theirs = peer.Notes();
  if (!theirs.ok()) {
    out.error = theirs.error();
    return out;
  }
  for (const NoteID& note : *theirs) {
    if (store_.whole_notes().Skipped(note)) continue;
    base::Result<std::vector<ChunkKey>> listed = peer.Keys(note);
    base::Result<std::vector<ChunkKey>> stored =
        listed.ok() ? store_.ChunkKeysOf(note)
                    : base::Result<std::vector<ChunkKey>>(listed.error());
    if (!stored.ok()) {
      out.error = stored.error();
      return out;
    }
    const std::set<Hash32> have = HashesOf(*stored), passed = PassedOver(note);
    // An attachment's pieces as the filter lets them through: the scope fallback would else
    // fetch every piece of every attachment the scope holds.
    std::optional<KeyFilter> filter =
        FilterFor(note, *listed, *stored, [&](const ChunkKey& key) { return peer.Get(key); });
    bool took = false;
    for (const ChunkKey& key : *listed) {
      if (have.contains(key.hash) || (filter && !(*filter)(key)) || LeftAtBucket(key, passed)) {
        continue;
      }
      base::Result<ChunkBytes> chunk = peer.Get(key);
      if (!chunk.ok()) {
        // The note in hand is not yet in the list, since it is added after its loop; without this
        // line its landed chunks would go unreported.
        if (took) out.landed.push_back(note);
        out.error = chunk.error();
        return out;
      }
      if (store_.ingest().Ingest(*chunk, key).ok()) took = true;
    }
    if (took) out.landed.push_back(note);
  }
  out.landed = store_.landed().ReportLanded(std::move(out.landed));
  return out;
}

// Fetches what the blob store lacks and counts how each chunk fared. Of five listed chunks, with
// two at hand, one failing to fetch, one held and one let in, the counts are holes 1, refused 1,
// took 1. The error is set only when the listing or the blob store fails.
PullOneResult BucketSync::PullOneReport(BlobPeer& peer, const NoteID& note) {
  PullOneResult out;
  base::Result<std::vector<ChunkKey>> listed = peer.Keys(note);
  if (!listed.ok()) {
    out.error = listed.error();
    return out;
  }
  PulledOne& counts = out.counts;
  for (const ChunkKey& key : *listed) {
    base::Result<bool> has = store_.blobs().Has(key);
    if (!has.ok()) {
      out.error = has.error();
      return out;
    }
    // Chunks already at hand appear in no count.
    if (*has) continue;
    base::Result<ChunkBytes> chunk = peer.Get(key);
    if (!chunk.ok()) {
      ++counts.holes;
      continue;
    }
    // Three outcomes: an error means not kept, true means held, and false means taken in. The
    // first two both count as refused.
    base::Result<bool> held = store_.ingest().IngestHeld(*chunk, key);
    if (!held.ok()) {
      vlog::Debugf("vsync: chunk {} of {} pulled by name and not kept: {}", ShortHex(key.hash),
                   DescribeNote(note), held.error().Text());
      ++counts.refused;
    } else if (*held) {
      ++counts.refused;
    } else {
      ++counts.took;
    }
  }
  return out;
}

// Holes and refusals do not set the error, so an ok here does not prove the note is complete.
base::Result<void> BucketSync::PullOne(BlobPeer& peer, const NoteID& note) {
  PullOneResult pulled = PullOneReport(peer, note);
  if (!pulled.ok()) return *pulled.error;
  return base::Ok();
}

// Returns how many drops the peer confirmed; 0 also when it cannot drop at all. A failed drop is
// left uncounted and the loop goes on.
base::Result<int> BucketSync::DropPurged(BlobPeer& peer,
                                         const std::function<bool(const NoteID&)>& may_drop) {
  auto* dropper = dynamic_cast<DroppingPeer*>(&peer);
  if (!dropper) return 0;
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> theirs, peer.Notes());
  int dropped = 0;
  for (const NoteID& note : theirs) {
    // An empty `may_drop` allows every note; a given one is asked only about notes that
    // DropAtBucket already named.
    if (!store_.rounds().DropAtBucket(note) || (may_drop && !may_drop(note))) continue;
    if (dropper->Drop(note).ok()) ++dropped;
  }
  return dropped;
}

}  // namespace tavry::vsync
