// The bulk round's traffic: fetches of up to 256 chunks a request, the forget requests for
// records that must go, and pushes in batches bounded by the peer's byte budget.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/bulk_plan.h"
#include "vsync/bucketsync/push_batch.h"
#include "vsync/docstore/key_digest.h"

namespace tavry::vsync {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Fetches in plan order and ingests each answer before asking for the next, so bases from an
// earlier request are in place for what follows. A failed request ends the round, but chunks
// already ingested stay.
base::Result<void> BucketSync::PullPlanned(BulkBlobPeer& bulk, BulkPlan& plan, BulkTally& tally) {
  size_t at = 0;
  while (at < plan.pull.size()) {
    const size_t end = std::min(plan.pull.size(), at + kMaxBatchChunks);
    std::vector<ChunkKey> asked(plan.pull.begin() + at, plan.pull.begin() + end);
    const Clock::time_point sent = Clock::now();
    base::Result<std::vector<ChunkBytes>> got = bulk.GetMany(asked);
    tally.fetch += Clock::now() - sent;
    ++tally.requests;
    if (!got.ok()) return got.error();
    // The peer may answer fewer keys than asked. Of 300 keys the first request asks 256; if 200
    // come back, the next one starts at key 200 and asks the remaining 100.
    const size_t taken = std::min(asked.size(), got->size());
    const Clock::time_point ingesting = Clock::now();
    std::vector<ArrivedChunk> arrived;
    // Results come back by place in arrived, which leaves out empty and stale entries. If the
    // second of three answers is empty, positions is 0, 2 and results[1] belongs to asked[2].
    std::vector<size_t> positions;
    for (size_t i = 0; i < taken; ++i) {
      if ((*got)[i].empty()) {
        // The waiting count is not lowered, so the note does not complete early and what did land
        // of it is reported at the end of the round.
        if (plan.bases.contains(asked[i])) plan.base_missing.insert(asked[i].note);
        plan.converged = false;
        continue;
      }
      // The store already holds this key, so a replaced copy changes neither the pulled count nor
      // pulled_digest.
      if (plan.stale.contains(asked[i])) {
        if (store_.stale().ReplaceStale((*got)[i], asked[i])) {
          plan.landed.insert(asked[i].note);
          plan.replaced.insert(asked[i].note);
          ++plan.replaced_chunks;
        }
        continue;
      }
      arrived.push_back(ArrivedChunk{(*got)[i], asked[i]});
      positions.push_back(i);
    }
    std::vector<base::Result<void>> results = store_.ingest().Ingest(arrived);
    std::vector<NoteID> completed;
    for (size_t j = 0; j < results.size(); ++j) {
      const ChunkKey& key = asked[positions[j]];
      if (!results[j].ok()) {
        const base::Error& err = results[j].error();
        vlog::Debugf("vsync: chunk {} of {} pulled and not kept: {}", ShortHex(key.hash),
                     DescribeNote(key.note), err.Text());
        // No continue here: the chunk is also counted below as one that did not land.
        if (base::Is(err, ErrHashMismatch)) plan.not_its_chunk.push_back(key);
        // A base from another chain is not a missing one. Skipping the lines below keeps the
        // note's pushes whole and lets the round converge.
        if (err.Text() == ErrForeignBase.Text()) {
          plan.refused_bases.push_back(key);
          continue;
        }
        if (plan.bases.contains(key)) plan.base_missing.insert(key.note);
        plan.converged = false;
        continue;
      }
      ++tally.pulled;
      XorInto(plan.pulled_digest, KeyDigest(key));
      plan.landed.insert(key.note);
      auto waiting = plan.waiting.find(key.note);
      // A note with three awaited keys completes when the third is ingested, even if they came in
      // different requests.
      if (waiting != plan.waiting.end() && --waiting->second == 0) completed.push_back(key.note);
    }
    tally.ingest += Clock::now() - ingesting;
    if (taken == 0) {
      // With no answers at all the whole batch is passed by; advancing by taken would ask for the
      // same keys forever.
      plan.converged = false;
      at = end;
    } else {
      at += taken;  // keys asked and not answered go into the next request
    }
    if (!completed.empty()) {
      // The second argument is true for the round's first call only. The notes then leave landed,
      // so BulkRound does not report them again.
      store_.rounds().BatchApplied()(completed, !plan.hook_called);
      plan.hook_called = true;
      for (const NoteID& note : completed) plan.landed.erase(note);
      store_.landed().PlacedEarly(completed);
    }
  }
  return base::Ok();
}

void BucketSync::ReviewStale(const std::vector<NoteID>& notes, const BulkPlan& plan) {
  // Goes on if either holds: replacing the last stale copy may leave the store with none, and that
  // still has to be logged.
  if (plan.stale.empty() && !store_.stale().AnyStale()) return;
  int unreplaced = 0;
  for (const NoteID& note : notes) {
    if (!store_.stale().IsStale(note)) continue;
    const bool replaced = plan.replaced.contains(note);
    if (!replaced) ++unreplaced;
    // Told for each stale note of the round, replaced or not.
    store_.stale().LookedForStale(note, replaced);
  }
  if (unreplaced > 0) {
    base::Logf(
        "vsync: {} note(s) hold chunks no key here opens, and the bucket has no copy that would; "
        "left as they are",
        unreplaced);
  }
  if (plan.replaced_chunks > 0) {
    base::Logf(
        "vsync: replaced {} chunk(s) of {} note(s) held under a key this device does not hold with "
        "the bucket's re-sealed copies",
        plan.replaced_chunks, plan.replaced.size());
  }
}

// A refusal by the peer is logged and does not fail the round, so the pushes still follow.
void BucketSync::ForgetBad(BlobPeer& peer, BulkPlan& plan) {
  auto* forgetter = dynamic_cast<ForgettingPeer*>(&peer);
  if (!forgetter || !forgetter->MayForget()) return;
  if (!plan.not_its_chunk.empty()) {
    const size_t n = plan.not_its_chunk.size();
    base::Result<void> done = forgetter->Forget(plan.not_its_chunk);
    if (done.ok()) {
      base::Logf(
          "vsync: asked the node to forget {} record(s) that are not the chunks their keys name",
          n);
    } else {
      base::Logf(
          "vsync: asking the node to forget {} record(s) that are not the chunks their keys name: "
          "{}",
          n, done.error().Text());
    }
  }
  if (!plan.refused_bases.empty()) {
    const size_t n = plan.refused_bases.size();
    base::Result<void> done = forgetter->ForgetForGood(plan.refused_bases);
    if (done.ok()) {
      base::Logf("vsync: asked the node to forget {} base(s) that start another chain", n);
      // Settled only once the peer has accepted the request; after a failure the refusals stay
      // open.
      store_.ingest().SettledRefused(plan.refused_bases);
    } else {
      base::Logf("vsync: asking the node to forget {} base(s) that start another chain: {}", n,
                 done.error().Text());
    }
  }
}

base::Result<void> BucketSync::PushPlanned(BulkBlobPeer& bulk, BlobPeer& peer, BulkPlan& plan,
                                           BulkTally& tally) {
  std::set<ChunkKey> unsent;
  if (!plan.base_missing.empty()) {
    vlog::Debugf(
        "vsync: {} note(s) push only their own unsent changes this round: a base the bucket lists "
        "did not land",
        plan.base_missing.size());
    // Read only when a base is missing. For those notes a chunk not among the unsent keys is held
    // back, while other notes push as planned.
    const std::vector<ChunkKey> keys = store_.unsent().UnsentKeys();
    unsent.insert(keys.begin(), keys.end());
  }
  const int64_t limit = ChunkLimitOf(peer);
  PushBatch batch(bulk.BatchBudget());
  auto send = [&]() -> base::Result<void> {
    // On an error the batch is not cleared and the round ends, so nothing is added to it
    // afterwards.
    TAVRY_RETURN_IF_ERROR(bulk.PutMany(batch.keys, batch.chunks));
    batch.Clear();
    return base::Ok();
  };
  for (const ChunkKey& key : plan.push) {
    if (plan.base_missing.contains(key.note) && !unsent.contains(key)) continue;
    if (store_.unsent().KnownUnsendable(key)) continue;
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, store_.ChunkBytes(key));
    if (!Sendable(chunk, limit, key)) continue;
    // Asked before adding: a chunk that does not fit sends the batch so far and then starts the
    // next one.
    if (batch.FullFor(static_cast<int64_t>(chunk.size()))) TAVRY_RETURN_IF_ERROR(send());
    batch.Add(key, std::move(chunk));
    ++tally.pushed;
    auto listed = plan.listed.find(key.note);
    if (listed == plan.listed.end() || !listed->second.contains(key.hash)) {
      // Keeps remote equal to the digest of the keys the bucket should now hold. A resealed chunk
      // is already listed, and folding its key in again would cancel it out.
      XorInto(plan.remote, KeyDigest(key));
    }
  }
  // Sends the last, partly filled batch; an empty one makes no request.
  if (!batch.keys.empty()) return send();
  return base::Ok();
}

}  // namespace tavry::vsync
