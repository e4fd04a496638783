// Thinning a note's history against the vault's bucket: a fresh snapshot proven to read like the
// change log stands in for the changes the bucket holds, once the bucket gave each one back.
#include "vsync/docstore/history_thinning.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/state_digest.h"

namespace tavry::vsync {
namespace {

// One bulk request carries at most this many keys.
constexpr size_t kVerifyBatch = 256;

base::Error NotOurs(std::string_view why) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrNotMine.Text(), why), ErrNotMine);
}

bool SameHeads(const crdt::Doc& snapshot, const crdt::Doc& replayed) {
  const auto& mine = snapshot.Heads();
  const auto& theirs = replayed.Heads();
  if (mine.size() != theirs.size()) return false;
  return std::all_of(theirs.begin(), theirs.end(), [&](const crdt::ChangeHash& h) {
    return std::find(mine.begin(), mine.end(), h) != mine.end();
  });
}

}  // namespace

base::Result<void> HistoryThinning::SnapshotMatchesReplay(const crdt::Doc& snapshot,
                                                          const crdt::Doc* replayed,
                                                          const NoteID& note) {
  std::optional<LoadedState> loaded;
  if (replayed == nullptr) {
    auto full = core_.store.LoadFull(note);
    if (!full.ok()) {
      return base::Error::WrapText(
          "the change log it was built from does not load: " + full.error().Text(), full.error());
    }
    loaded = *std::move(full);
    replayed = &loaded->doc;
  }
  if (!SameHeads(snapshot, *replayed)) {
    return base::Error::New("its snapshot reads back at different heads than the change log");
  }
  if (StateDigest(snapshot) != StateDigest(*replayed)) {
    return base::Error::New("its snapshot reads back different content than the change log");
  }
  return base::Ok();
}

bool HistoryThinning::GivenBackWhole(BulkBlobPeer& bucket, const std::set<Hash32>& drop,
                                     const NoteID& note) {
  std::vector<ChunkKey> keys;
  keys.reserve(drop.size());
  for (const Hash32& h : drop) keys.push_back({note, h});
  size_t matched = 0;
  for (size_t at = 0; at < keys.size();) {
    const size_t end = std::min(keys.size(), at + kVerifyBatch);
    std::vector<ChunkKey> batch(keys.begin() + at, keys.begin() + end);
    auto got = bucket.GetMany(batch);
    if (!got.ok()) {
      base::Logf("vsync: note {} keeps its history here: asking the node for it: {}",
                 ShortHex(note), got.error().Text());
      return false;
    }
    const size_t n = std::min(batch.size(), got->size());
    if (n == 0) break;
    auto mine = core_.blobs.GetMany(note, batch);
    for (size_t i = 0; i < n; ++i) {
      std::vector<uint8_t> stored;
      if (mine.ok() && i < mine->size() && !(*mine)[i].empty()) {
        stored = std::move((*mine)[i]);
      } else if (auto one = core_.blobs.Get(batch[i]); one.ok()) {
        stored = *std::move(one);
      }
      matched += SameAsStored((*got)[i], stored, batch[i]) ? 1 : 0;
    }
    if (matched != at + n) break;
    at += n;  // keys a short answer left out are asked again
  }
  if (matched == keys.size()) return true;
  base::Logf(
      "vsync: note {} keeps its history here: the node gave back {} of its {} chunks as "
      "stored here",
      ShortHex(note), matched, keys.size());
  return false;
}

bool HistoryThinning::SameAsStored(base::ByteSpan theirs, base::ByteSpan mine,
                                   const ChunkKey& key) {
  if (theirs.empty() || mine.empty()) return false;
  if (std::equal(theirs.begin(), theirs.end(), mine.begin(), mine.end())) return true;
  // Sealed again elsewhere (a new nonce): the same signed payload under this key is the same
  // chunk.
  base::ReaderLock keys_lock(core_.keys_mu);
  auto a = core_.Keys().Open(theirs, key);
  auto b = core_.Keys().Open(mine, key);
  return a.ok() && b.ok() && a->kind == b->kind && a->payload == b->payload;
}

base::Result<int> HistoryThinning::ThinAgainst(const std::vector<ChunkKey>& at_bucket,
                                               BulkBlobPeer* bucket, const NoteID& note) {
  if (IsReserved(note)) {
    return NotOurs(fmt::format("{} is a document whose history is its authority", NoteHex(note)));
  }
  thinning_ = true;
  if (docs_.versions().Thinned(note)) return 0;
  std::set<Hash32> at_node;
  for (const ChunkKey& k : at_bucket) {
    if (k.note == note && !IsSnapshot(k)) at_node.insert(k.hash);
  }
  if (at_node.empty()) return 0;  // nothing could be fetched back: no snapshot is worth writing
  if (docs_.snapshots().SnapshotIsCut(note)) return ErrNotMine;
  std::optional<crdt::Doc> replayed;
  if (auto done = docs_.snapshots().WriteSnapshot(&replayed, note); !done.ok()) {
    if (base::Is(done.error(), ErrPartialHistory)) return 0;
    return done.error();
  }
  if (thin_snapshot_for_testing) thin_snapshot_for_testing(note);
  auto snap = docs_.snapshots().ReadSnapshotCut(note);
  if (!snap.ok()) return NotOurs("its snapshot cannot be read back");
  auto snap_doc = crdt::Doc::Load(snap->record.document, kOwnLoad);
  if (!snap_doc.ok()) return NotOurs("its snapshot cannot be read back");
  // The snapshot must stand for exactly what the change log holds before any change goes.
  if (auto same = SnapshotMatchesReplay(*snap_doc, replayed ? &*replayed : nullptr, note);
      !same.ok()) {
    (void)core_.blobs.DeleteSnapshot(note);
    docs_.snapshots().NoteCutHash(note, false, Hash32{});
    docs_.ForgetGraph(note);
    return base::Error::WrapText(fmt::format("{}: {}", ErrNotMine.Text(), same.error().Text()),
                                 ErrNotMine);
  }
  std::set<Hash32> covered;
  for (const crdt::ChangeMeta& m : snap->record.metas) covered.insert(ToHash32(m.hash));
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> stored, core_.blobs.List(note));
  std::set<Hash32> drop;
  for (const ChunkKey& k : stored) {
    if (!IsSnapshot(k) && covered.count(k.hash) && at_node.count(k.hash)) drop.insert(k.hash);
  }
  if (drop.empty()) return 0;
  // The listing is the node's word only: a chunk goes once the node gave it back as held here.
  if (bucket != nullptr && !GivenBackWhole(*bucket, drop, note)) return 0;
  TAVRY_RETURN_IF_ERROR(core_.blobs.DeleteMany(note, drop));
  docs_.ForgetGraph(note);
  core_.store.Touched(note);
  return int(drop.size());
}

}  // namespace tavry::vsync
