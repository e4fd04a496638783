// Bases of a note's present state: written for a scope or a new key generation to start the note
// from, taken up again from the store, and a local snapshot turned into a cut that arrived.
#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/history_cuts.h"

namespace tavry::vsync {
namespace {

std::vector<std::string> RootKeys(const crdt::Doc& doc) {
  std::vector<std::string> keys = doc.Keys(crdt::kRootObjId);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

base::Result<HistoryCuts::ScopedBase> HistoryCuts::ScopeBase(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState replayed, core_.store.LoadFull(note));
  crdt::Doc* doc = &replayed.doc;
  // The log alone can lack what the snapshot carries (a base taken up, history thinned away): a
  // base built from it would start other devices from less than this one holds.
  auto from_snapshot = docs_.LoadState(crdt::NewActorId(), note);
  if (from_snapshot.ok()) {
    const std::vector<std::string> log_keys = RootKeys(replayed.doc);
    for (const std::string& k : RootKeys(from_snapshot->doc)) {
      if (std::binary_search(log_keys.begin(), log_keys.end(), k)) continue;
      base::Logf(
          "vsync: note {}'s base is built from how this device reads it: the change log alone "
          "has no \"{}\"",
          ShortHex(note), k);
      doc = &from_snapshot->doc;
      break;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Bytes saved, doc->Save());
  const std::vector<crdt::ChangeMeta> clock = doc->ChangeMetadata();
  ScopedBase out;
  for (const crdt::ChangeHash& h : doc->Heads()) out.heads.push_back(ToHash32(h));
  const std::vector<uint8_t> record = EncodeSnapshotClock(clock, saved, false, std::nullopt);
  out.hash = base::Sha256Parts({record});
  TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> envelope, SignBase(record, out.hash, note));
  {
    base::ReaderLock keys_lock(core_.keys_mu);
    const ChunkKey key{note, out.hash};
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                           core_.Keys().Seal(kKindSnapshot, envelope, key));
    TAVRY_RETURN_IF_ERROR(core_.blobs.Put(key, sealed));
  }
  core_.store.Touched(note);
  return out;
}

base::Result<int> HistoryCuts::ReadoptBases(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> bases, docs_.history().HeldBases(note));
  int adopted = 0;
  std::vector<ChunkKey> refused;
  base::Result<void> failed = base::Ok();
  for (const ChunkKey& key : bases) {
    auto opened = docs_.history().OpenChunk(key);
    if (!opened.ok()) {
      failed = opened.error();
      break;
    }
    // A stored base reaches the snapshot slot only on a verdict, as an arriving one does.
    const JudgedChunk judged = docs_.judging().JudgeStoredBase(key, opened->payload);
    if (judged.outcome == Judgment::kRefused) {
      base::Logf("vsync: a stored base {} of note {} is set aside: {}", ShortHex(key.hash),
                 ShortHex(note), judged.why);
      refused.push_back(key);
      continue;
    }
    if (judged.outcome != Judgment::kOk) continue;
    auto chunk = core_.blobs.Get(key);
    if (failed =
            AdoptBase(key, opened->payload, chunk.ok() ? base::ByteSpan(*chunk) : base::ByteSpan());
        !failed.ok()) {
      break;
    }
    ++adopted;
  }
  if (!refused.empty()) {
    if (auto aside = docs_.judging().SetAsideBases(note, refused); !aside.ok() && failed.ok()) {
      failed = aside.error();
    }
  }
  {
    base::MutexLock lock(took_up_mu_);
    took_up_.erase(note);
  }
  if (adopted > 0 || !refused.empty()) core_.store.Touched(note);
  if (!failed.ok()) return failed.error();
  return adopted;
}

base::Result<void> HistoryCuts::TakeUpUnder(const SnapshotRecord& cut, const Hash32& cut_hash,
                                            std::optional<CutRestore> restore, const NoteID& note) {
  const uint64_t gen = core_.blobs.SnapshotGen(note);
  // Marked first, so that the note loads as a cut while its snapshot is rewritten as one.
  docs_.snapshots().NoteCutHash(note, true, cut_hash);
  docs_.ForgetGraph(note);
  if (cut_step_for_testing) cut_step_for_testing("rewriting");
  auto rewritten = [&]() -> base::Result<void> {
    TAVRY_ASSIGN_OR_RETURN(LoadedState state,
                           core_.store.LoadStateWithout(crdt::NewActorId(), {}, note));
    TAVRY_ASSIGN_OR_RETURN(crdt::Bytes saved, state.doc.Save());
    const std::vector<uint8_t> record = EncodeSnapshotClock(state.metas, saved, true, std::nullopt);
    TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> envelope,
                           SignBase(record, base::Sha256Parts({record}), note));
    base::ReaderLock keys_lock(core_.keys_mu);
    TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                           core_.Keys().Seal(kKindSnapshot, envelope, ChunkKey{note, Hash32{}}));
    TAVRY_ASSIGN_OR_RETURN(bool stored, core_.blobs.PutSnapshotIf(note, gen, sealed));
    if (!stored) return ErrSnapshotReplaced;
    return base::Ok();
  }();
  if (!rewritten.ok()) {
    docs_.snapshots().NoteCutHash(note, false, {});
    docs_.ForgetGraph(note);
    return rewritten.error();
  }
  docs_.snapshots().NoteCutHash(note, true, cut_hash);
  docs_.ForgetGraph(note);
  LetGoBehindCut(cut, note);
  base::MutexLock lock(took_up_mu_);
  took_up_[note] = std::move(restore);
  return base::Ok();
}

}  // namespace tavry::vsync
