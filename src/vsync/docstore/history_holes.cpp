// A note's history fetched back from the node: what thinning let go, and the holes, changes the
// note builds on that this device holds nowhere.
#include <algorithm>

#include "base/mutex.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/history_thinning.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// One bulk request carries at most this many keys.
constexpr size_t kPullBatch = 256;

bool IsZeroHash(const Hash32& h) {
  return std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::vector<Hash32> HistoryThinning::HistoryHoles(const NoteID& note) {
  std::vector<Hash32> holes;
  auto listed = core_.blobs.List(note);
  if (!listed.ok()) return holes;
  std::set<Hash32> held;
  for (const ChunkKey& k : *listed) {
    if (!IsZeroHash(k.hash)) held.insert(k.hash);
  }
  std::set<Hash32> covered;
  if (auto snap = docs_.snapshots().ReadSnapshotCut(note); snap.ok()) {
    if (snap->record.cut) return holes;  // nothing before a cut is wanted back
    for (const crdt::ChangeMeta& m : snap->record.metas) covered.insert(ToHash32(m.hash));
  }
  auto graph = docs_.GraphWithCovered(note);
  std::set<Hash32> listed_holes;
  auto add = [&](const Hash32& h) {
    if (listed_holes.insert(h).second) holes.push_back(h);
  };
  const std::set<Hash32> based = graph.ok() ? docs_.rounds().HeldBasesCover(*graph, note)
                                            : docs_.rounds().HeldBasesCover(NoteGraph{}, note);
  for (const Hash32& h : covered) {
    if (!held.count(h) && !based.count(h)) add(h);
  }
  if (!graph.ok()) return holes;
  for (const auto& [h, deps] : graph->deps) {
    if (!held.count(h) || deps == nullptr) continue;
    for (const Hash32& d : *deps) {
      if (!held.count(d) && !covered.count(d)) add(d);
    }
  }
  return holes;
}

int HistoryThinning::IngestInBatches(BulkBlobPeer& getter, const std::vector<ChunkKey>& wanted,
                                     base::Result<void>& failed) {
  int landed = 0;
  for (size_t at = 0; at < wanted.size();) {
    const size_t end = std::min(wanted.size(), at + kPullBatch);
    std::vector<ChunkKey> batch(wanted.begin() + at, wanted.begin() + end);
    auto got = getter.GetMany(batch);
    if (!got.ok()) {
      failed = got.error();
      return landed;
    }
    const size_t n = std::min(batch.size(), got->size());
    for (size_t i = 0; i < n; ++i) {
      if (!(*got)[i].empty() && docs_.ingest().Ingest((*got)[i], batch[i]).ok()) ++landed;
    }
    // Keys a short answer left out are asked again; an empty answer is not asked twice.
    at = n == 0 ? end : at + n;
  }
  return landed;
}

base::Result<int> HistoryThinning::PullHoles(BulkBlobPeer& getter, const NoteID& note) {
  const std::vector<Hash32> holes = HistoryHoles(note);
  if (holes.empty()) return 0;
  std::vector<ChunkKey> keys;
  keys.reserve(holes.size());
  for (const Hash32& h : holes) keys.push_back({note, h});
  base::Result<void> failed = base::Ok();
  const int landed = IngestInBatches(getter, keys, failed);
  if (landed > 0) docs_.ForgetGraph(note);
  if (!failed.ok()) return failed.error();
  return landed;
}

base::Result<void> HistoryThinning::PullCovered(BlobPeer& peer, const NoteID& note) {
  std::set<Hash32> covered;
  if (auto graph = docs_.GraphWithCovered(note); graph.ok()) covered = std::move(graph->covered);
  if (covered.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> local, core_.blobs.List(note));
  const std::set<ChunkKey> have(local.begin(), local.end());
  HeadedKeysPeer::Headed theirs;
  if (auto* headed = dynamic_cast<HeadedKeysPeer*>(&peer)) {
    TAVRY_ASSIGN_OR_RETURN(theirs, headed->KeysHeaded(note));
    if (theirs.heads.size() != theirs.keys.size()) theirs.heads.clear();
  } else {
    TAVRY_ASSIGN_OR_RETURN(theirs.keys, peer.Keys(note));
  }
  const auto* ring = dynamic_cast<const Keyring*>(&core_.Keys());
  std::vector<ChunkKey> wanted;
  bool unopenable = false;
  for (size_t i = 0; i < theirs.keys.size(); ++i) {
    const ChunkKey& k = theirs.keys[i];
    if (k.note != note || IsZeroHash(k.hash) || have.count(k) || !covered.count(k.hash)) continue;
    // Sealed under a generation from before this device was given the vault's keys.
    if (ring != nullptr && !theirs.heads.empty() && CannotOpenNow(*ring, theirs.heads[i], note)) {
      unopenable = true;
      continue;
    }
    wanted.push_back(k);
  }
  if (wanted.empty() && !unopenable) {
    return docs_.versions().Thinned(note) ? base::Result<void>(ErrEarlierGone) : base::Ok();
  }
  int landed = 0;
  if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) {
    base::Result<void> failed = base::Ok();
    landed = IngestInBatches(*bulk, wanted, failed);
    TAVRY_RETURN_IF_ERROR(failed);
  } else {
    for (const ChunkKey& k : wanted) {
      TAVRY_ASSIGN_OR_RETURN(auto chunk, peer.Get(k));
      if (docs_.ingest().Ingest(chunk, k).ok()) ++landed;
    }
  }
  if (landed > 0) return base::Ok();
  return unopenable ? ErrBeforeThisDevice : ErrEarlierGone;
}

std::set<Hash32> HistoryThinning::CoveredAway(const NoteID& note) {
  if (!thinning_) return {};
  auto graph = docs_.GraphWithCovered(note);
  return graph.ok() ? std::move(graph->covered) : std::set<Hash32>{};
}

base::Result<std::vector<ChunkKey>> HistoryThinning::UnparseableChanges(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  std::vector<ChunkKey> out;
  ChangeSealing sealing = core_.sealing();
  for (const ChunkKey& k : listed) {
    if (IsZeroHash(k.hash)) continue;
    auto bytes = core_.blobs.Get(k);
    if (!bytes.ok()) continue;
    base::ReaderLock keys_lock(core_.keys_mu);
    auto opened = OpenChange(sealing, *bytes, k);
    if (!opened.ok() || (opened->kind != kKindChange && opened->kind != kKindChangeOld)) continue;
    if (!crdt::ParseChangeHeader(opened->payload).ok()) out.push_back(k);
  }
  return out;
}

}  // namespace tavry::vsync
