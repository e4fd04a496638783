// The bulk round: one manifest for the whole bucket, then the notes compared from it, the
// chunks the store lacks fetched and the ones the bucket lacks pushed (bulk_transfer.cpp), and
// the bucket's convergence mark written when both sides stood level.
#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bulk_plan.h"

namespace tavry::vsync {

namespace {

using Clock = std::chrono::steady_clock;

// Drops the part of a millisecond left over, so 1.9 ms logs as 1.
int64_t Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The heads of a note's keys when the manifest gave exactly one per key; else none.
const std::vector<ChunkHead>* HeadsFor(const BucketManifest& manifest, const NoteID& note,
                                       size_t keys) {
  auto it = manifest.heads.find(note);
  if (it == manifest.heads.end() || it->second.size() != keys) return nullptr;
  return &it->second;
}

// The store's own copy of the chunk sits under a generation whose home key the ring holds,
// while the bucket's copy sits under an older one whose key it lacks: the bucket gets the
// store's copy again.
bool ResealPush(const Keyring& ring, const ChunkHead& there, FSBlobStore& blobs,
                const ChunkKey& key) {
  if (!ring.HasMaster() || ring.ScopeOf(key.note) != ring.HomeScope()) return false;
  const uint16_t now = ring.HomeKey().gen;
  if (there.scope_gen >= now || ring.HomeKeyAt(there.scope_gen)) return false;
  base::Result<FSBlobStore::HeadsOf> mine = blobs.Heads(key.note, {key});
  if (!mine.ok() || mine->ok.empty() || !mine->ok[0]) return false;
  const uint16_t gen = mine->heads[0].scope_gen;
  return gen >= now || ring.HomeKeyAt(gen).has_value();
}

// The store's own copy of the chunk is sealed under a key the ring lacks.
bool OwnCopyUnopenable(const Keyring& ring, FSBlobStore& blobs, const ChunkKey& key) {
  base::Result<FSBlobStore::HeadsOf> mine = blobs.Heads(key.note, {key});
  return mine.ok() && !mine->ok.empty() && mine->ok[0] &&
         CannotOpenNow(ring, mine->heads[0], key.note);
}

// Every note of the round once: the store's own in its order, then those only the bucket lists.
std::vector<NoteID> RoundOrder(const std::vector<NoteID>& mine, const BucketManifest& manifest) {
  std::set<NoteID> seen;
  std::vector<NoteID> order;
  for (const NoteID& note : mine) {
    if (seen.insert(note).second) order.push_back(note);
  }
  for (const auto& [note, keys] : manifest.keys) {
    if (seen.insert(note).second) order.push_back(note);
  }
  return order;
}

}  // namespace

// Sorts one note's keys into pulls, pushes and those left alone, and records in the plan what the
// end of the round needs to know. The only thing it may change at the bucket is a drop; chunk
// transfers wait for PullPlanned and PushPlanned.
base::Result<void> BucketSync::PlanNote(const NoteID& note, const BucketManifest& manifest,
                                        BlobPeer& peer, bool push_all, const std::set<NoteID>* push,
                                        const StartFn& start, bool home, BulkPlan& plan) {
  auto* dropper = dynamic_cast<DroppingPeer*>(&peer);
  if (store_.whole_notes().Skipped(note)) {
    // Drops are asked for only in a home round. The manifest was read before the drop, so the
    // round no longer describes the bucket and may not write a convergence mark.
    if (home && dropper && store_.rounds().DropAtBucket(note)) {
      (void)dropper->Drop(note);
      plan.converged = false;
    }
    return base::Ok();
  }
  bool reset = false;
  // The home test comes first so that a reset is not taken by a round that would not act on it.
  if (home && store_.let_go().TakeBucketReset(note)) {
    reset = true;
    if (dropper) {
      (void)dropper->Drop(note);
      plan.converged = false;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> stored, store_.ChunkKeysOf(note));
  static const std::vector<ChunkKey> kNone;
  auto listed_it = manifest.keys.find(note);
  // After a reset the bucket counts as holding nothing of this note: no key is pulled, and stored
  // chunks look unlisted and so can be pushed again.
  const std::vector<ChunkKey>& there =
      reset || listed_it == manifest.keys.end() ? kNone : listed_it->second;
  const std::vector<ChunkHead>* heads = reset ? nullptr : HeadsFor(manifest, note, there.size());
  const std::set<Hash32> passed = PassedOver(note);
  if (vlog::Debugging()) ExplainHeld(note, there, heads, plan.ring);
  std::set<Hash32> have;
  for (const ChunkKey& key : stored) have.insert(key.hash);
  // The entry is made even for a note the bucket does not list. PushPlanned reads it to tell new
  // keys from those the manifest's digest already counts.
  std::set<Hash32>& listed = plan.listed[note];
  for (const ChunkKey& key : there) listed.insert(key.hash);

  std::optional<KeyFilter> filter;
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    // The filter gets a way to fetch a single chunk while planning, so selection can itself cost
    // requests. An empty answer is turned into ErrChunkNotFound, as GetMany reports a chunk it
    // lacks by an empty entry.
    filter =
        FilterFor(note, there, stored, [bulk](const ChunkKey& key) -> base::Result<ChunkBytes> {
          TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkBytes> got, bulk->GetMany({key}));
          if (got.empty() || got[0].empty()) return ErrChunkNotFound;
          return std::move(got[0]);
        });
  }
  const bool stale = heads && plan.ring && store_.stale().IsStale(note);
  for (size_t i = 0; i < there.size(); ++i) {
    const ChunkKey& key = there[i];
    if (filter && !(*filter)(key)) continue;
    // Tested before CannotOpenNow, since a bucket copy whose key is missing would otherwise be
    // deferred and the store's good copy not sent. The key is in listed, so the push loop below
    // does not queue it a second time.
    if (heads && plan.ring && push_all && have.contains(key.hash) &&
        ResealPush(*plan.ring, (*heads)[i], store_.blobs(), key)) {
      plan.push.push_back(key);
      continue;
    }
    // Not fetched, as no key here opens it. The deferral goes into the mark rather than preventing
    // it, because new keys could change the answer.
    if (heads && plan.ring && CannotOpenNow(*plan.ring, (*heads)[i], note)) {
      plan.deferred = true;
      continue;
    }
    if (have.contains(key.hash)) {
      // The bucket's copy opens here and the store's does not: the bucket's replaces it.
      if (stale && OwnCopyUnopenable(*plan.ring, store_.blobs(), key)) {
        // The key is both pulled and listed as stale, which sends it to ReplaceStale in
        // PullPlanned instead of the ordinary ingest.
        plan.pull.push_back(key);
        plan.stale.insert(key);
      }
      continue;
    }
    if (LeftAtBucket(key, passed)) continue;
    // A chunk already found unopenable is not downloaded again, but the round still counts as
    // deferred.
    if (store_.unopenable().KnownUnopenable(key)) {
      plan.deferred = true;
      continue;
    }
    plan.pull.push_back(key);
  }

  const bool pushing = push_all || (push && push->contains(note));
  if (!pushing) {
    // One waiting chunk anywhere is enough, so later notes skip the search once this is set.
    // Hashes passed over do not count as waiting.
    if (!plan.unpushed) {
      plan.unpushed = std::any_of(stored.begin(), stored.end(), [&](const ChunkKey& key) {
        return !listed.contains(key.hash) && !passed.contains(key.hash);
      });
    }
    return base::Ok();
  }
  TAVRY_ASSIGN_OR_RETURN(std::set<Hash32> behind, BehindStart(note, start));
  for (const ChunkKey& key : stored) {
    // With a, b and c stored, a behind the start and b listed, only c is pushed.
    if (!behind.contains(key.hash) && !listed.contains(key.hash)) plan.push.push_back(key);
  }
  return base::Ok();
}

// Must run before PullPlanned, which relies on the order, on bases and on the waiting counts set
// here.
void BucketSync::OrderPulls(const BucketManifest& manifest, BulkPlan& plan) {
  for (const auto& [note, keys] : manifest.keys) {
    const std::vector<ChunkHead>* heads = HeadsFor(manifest, note, keys.size());
    // Without heads for a note its bases stay unknown, and a missing one then does not hold back
    // that note's pushes.
    for (size_t i = 0; heads && i < keys.size(); ++i) {
      if ((*heads)[i].kind == kKindSnapshot && !IsZero(keys[i].hash)) plan.bases.insert(keys[i]);
    }
  }
  // Structure documents first, then snapshot bases, so what builds on them finds them.
  std::stable_partition(plan.pull.begin(), plan.pull.end(),
                        [](const ChunkKey& key) { return IsReserved(key.note); });
  // Marks where ordinary notes begin, so the second partition cannot disturb the structure
  // documents. Pulls of n1 change, reserved change, n1 snapshot, n2 change end as reserved change,
  // n1 snapshot, n1 change, n2 change.
  auto rest = std::find_if(plan.pull.begin(), plan.pull.end(),
                           [](const ChunkKey& key) { return !IsReserved(key.note); });
  std::stable_partition(rest, plan.pull.end(), [](const ChunkKey& key) { return IsSnapshot(key); });
  if (store_.rounds().BatchApplied()) {
    for (const ChunkKey& key : plan.pull) {
      // Stale copies are left out because PullPlanned handles them without counting down; counted
      // here, they would keep the note from ever completing.
      if (!IsReserved(key.note) && !plan.stale.contains(key)) ++plan.waiting[key.note];
    }
  }
}

RoundResult BucketSync::BulkRound(BulkBlobPeer& bulk, BlobPeer& peer, bool push_all,
                                  const std::vector<NoteID>* push, const StartFn& start,
                                  bool home) {
  const Clock::time_point began = Clock::now();
  // Taken before anything is fetched, so the round's own pulls are not in it; they are gathered in
  // pulled_digest. A failure here does not stop the round, it only withholds the mark.
  base::Result<Hash32> before = store_.marks().LocalDigest();
  auto* headed = dynamic_cast<HeadedManifestPeer*>(&peer);
  base::Result<BucketManifest> asked = headed ? headed->ManifestHeaded() : bulk.Manifest();
  if (!asked.ok()) return RoundResult{{}, asked.error()};
  const BucketManifest& manifest = *asked;

  BulkPlan plan;
  BulkTally tally;
  // Null for any other sealer, which turns off resealing, deferral by head and stale replacement.
  plan.ring = dynamic_cast<const Keyring*>(&store_.ring().Sealer());
  plan.remote = manifest.digest;
  const Clock::duration manifest_time = Clock::now() - began;
  size_t listed_keys = 0;
  for (const auto& [note, keys] : manifest.keys) listed_keys += keys.size();
  // These counters run on across rounds, so the summary reports the difference from here.
  const IngestCost costs_before = store_.ingest().IngestCosts();
  const int64_t stats_before = store_.blobs().StatCalls();
  const int64_t opens_before = store_.blobs().PackOpens();
  Clock::duration select_time{0};

  auto summary = [&] {
    const Clock::duration took = Clock::now() - began;
    // Quick rounds stay out of the log unless debugging is on. Failed rounds pass through here
    // too, by way of fail.
    if (took <= std::chrono::seconds(2) && !vlog::Debugging()) return;
    std::string detail;
    if (tally.pulled > 0 || select_time > std::chrono::seconds(1)) {
      IngestCost grew = store_.ingest().IngestCosts().Sub(costs_before);
      detail = fmt::format(
          " (select {}ms, fetch {}ms in {} request(s), ingest {}ms: open {}ms, verify {}ms, "
          "judge {}ms, store {}ms)",
          Ms(select_time), Ms(tally.fetch), tally.requests, Ms(tally.ingest), grew.open / 1000000,
          grew.verify / 1000000, grew.judge / 1000000, grew.store / 1000000);
    }
    detail +=
        fmt::format(", {} stat(s), {} pack open(s)", store_.blobs().StatCalls() - stats_before,
                    store_.blobs().PackOpens() - opens_before);
    base::Logf(
        "vsync: bucket round in {}ms: manifest of {} notes, {} keys in {}ms; pulled {}, pushed {} "
        "chunks{}",
        Ms(took), manifest.keys.size(), listed_keys, Ms(manifest_time), tally.pulled, tally.pushed,
        detail);
  };
  auto fail = [&](const base::Error& err) {
    summary();
    return RoundResult{{}, err};
  };

  base::Result<std::vector<NoteID>> mine = store_.Notes();
  if (!mine.ok()) return fail(mine.error());
  std::optional<std::set<NoteID>> pushing;
  if (push) pushing.emplace(push->begin(), push->end());
  const std::vector<NoteID> order = RoundOrder(*mine, manifest);
  for (const NoteID& note : order) {
    base::Result<void> planned =
        PlanNote(note, manifest, peer, push_all, pushing ? &*pushing : nullptr, start, home, plan);
    // An error in one note ends the round before any planned chunk moves.
    if (!planned.ok()) return fail(planned.error());
  }
  select_time = Clock::now() - began - manifest_time;

  OrderPulls(manifest, plan);

  base::Result<void> pulled = PullPlanned(bulk, plan, tally);
  if (!pulled.ok()) return fail(pulled.error());
  // Needs the finished pulls, as does PushPlanned below, which reads the bases that did not land.
  ReviewStale(order, plan);
  ForgetBad(peer, plan);
  base::Result<void> pushed = PushPlanned(bulk, peer, plan, tally);
  if (!pushed.ok()) return fail(pushed.error());

  RoundResult out;
  out.landed = store_.landed().ReportLanded({plan.landed.begin(), plan.landed.end()});
  if (auto* keyed = dynamic_cast<const BucketKeyed*>(&peer)) {
    const std::string bucket = keyed->BucketKey();
    // Futile means a full push sent chunks into a bucket whose manifest, read before the push, was
    // empty. A first fill counts once as well; any other round reports false.
    store_.marks().NotePushFutility(
        bucket, push_all && manifest.keys.empty() && !mine->empty() && tally.pushed > 0);
    const bool pushed_any = push_all || (push && !push->empty());
    // Drops, empty answers and most failed ingests clear converged. A round asked to push nothing
    // also needs that no stored chunk was left waiting.
    if (plan.converged && before.ok() && (pushed_any || !plan.unpushed)) {
      store_.marks().MarkConverged(bucket, *before, plan.pulled_digest, plan.remote, plan.deferred);
    }
  }
  summary();
  return out;
}

}  // namespace tavry::vsync
