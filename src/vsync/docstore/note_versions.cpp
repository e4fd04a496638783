// A note's versions, the document at any of them, and whether its history was thinned.
#include "vsync/docstore/note_versions.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

base::Error NotReconstructible(const std::string& why) {
  return base::Error::WrapText(ErrNotReconstructible.Text() + ": " + why, ErrNotReconstructible);
}

}  // namespace

Version NoteVersions::VersionOf(const NoteID& note, const crdt::ChangeMeta& meta) const {
  Version v{ToHash32(meta.hash), meta.time, meta.message, {}, {}, false, {}};
  if (auto who = docs_.ingest().AuthorOf({note, v.hash})) {
    v.device = who->device;
    v.user = who->user;
    v.prov = who->prov;
    v.is_signed = true;
  }
  return v;
}

base::Result<std::vector<Version>> NoteVersions::Versions(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, docs_.LoadState(crdt::NewActorId(), note));
  std::vector<Version> out;
  for (const auto& m : state.metas) out.push_back(VersionOf(note, m));
  return out;
}

base::Result<std::shared_ptr<const std::vector<crdt::ChangeMeta>>> NoteVersions::ReadWholeChanges(
    const NoteID& note) {
  // Read before the load: a change during it leaves a stale key, so the next call reads again.
  const uint64_t rev = docs_.Revision(note), snap_gen = core_.blobs.SnapshotGen(note);
  {
    base::MutexLock lock(whole_mu_);
    if (whole_ && whole_->note == note && whole_->rev == rev && whole_->snap_gen == snap_gen) {
      return whole_->metas;
    }
  }
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, docs_.LoadState(crdt::NewActorId(), note));
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  // Hash sets: a long note's history looks up every change and each of its dependencies.
  absl::flat_hash_set<crdt::ChangeHash> present;
  present.reserve(listed.size());
  for (const ChunkKey& k : listed) {
    if (!IsZero(k.hash)) present.insert(ToChangeHash(k.hash));
  }
  if (auto snap = docs_.snapshots().ReadSnapshotCut(note); snap.ok()) {
    for (const auto& m : snap->record.metas) present.insert(m.hash);
    if (auto doc = crdt::Doc::Load(snap->record.document, kOwnLoad); doc.ok()) {
      for (const auto& h : doc->Heads()) present.insert(h);
    }
  }
  absl::flat_hash_set<crdt::ChangeHash> ok;
  ok.reserve(state.metas.size());
  auto whole = std::make_shared<std::vector<crdt::ChangeMeta>>();
  for (auto& m : state.metas) {
    bool held = present.contains(m.hash) &&
                std::all_of(m.deps.begin(), m.deps.end(),
                            [&](const crdt::ChangeHash& d) { return ok.contains(d); });
    if (!held) continue;
    ok.insert(m.hash);
    whole->push_back(std::move(m));
  }
  // A load that left chunks out (a key not here yet, a damaged chunk) may read more later at the
  // same revision: it is not kept.
  if (state.damage.empty() && !docs_.stale().IsStale(note)) {
    base::MutexLock lock(whole_mu_);
    whole_ = WholeChanges{note, rev, snap_gen, whole};
  }
  return whole;
}

base::Result<std::vector<Version>> NoteVersions::ReconstructibleVersions(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(auto whole, ReadWholeChanges(note));
  // Attributions are read afresh: a signer's record can arrive after the change.
  std::vector<Version> out;
  out.reserve(whole->size());
  for (const crdt::ChangeMeta& m : *whole) out.push_back(VersionOf(note, m));
  return out;
}

base::Result<crdt::Doc> NoteVersions::LoadAtHeads(const Heads& heads, const NoteID& note) {
  if (heads.empty()) return crdt::Doc::New();
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, core_.blobs.List(note));
  std::map<Hash32, crdt::Bytes> stored;
  {
    ChangeSealing s = core_.sealing();
    base::ReaderLock keys_lock(core_.keys_mu);
    for (const ChunkKey& k : listed) {
      if (IsZero(k.hash)) continue;
      // A chunk that cannot be read or opened counts as not stored: the snapshot may still
      // reach the heads.
      auto chunk = core_.blobs.Get(k);
      if (!chunk.ok()) continue;
      auto opened = OpenChange(s, *chunk, k);
      if (opened.ok() && (opened->kind == 1 || opened->kind == 2)) {
        stored[k.hash] = std::move(opened->payload);
      }
    }
  }
  // What each change builds on, from the store's graph: a long note is not loaded whole only to
  // name its changes' parents. Without a graph the loaded note names them.
  std::map<Hash32, std::vector<Hash32>> deps;
  if (auto graph = docs_.GraphWithCovered(note); graph.ok() && !graph->deps.empty()) {
    for (const auto& [hash, parents] : graph->deps) deps.emplace(hash, *parents);
  } else {
    TAVRY_ASSIGN_OR_RETURN(LoadedState state, docs_.LoadState(crdt::NewActorId(), note));
    for (const auto& m : state.metas) deps[ToHash32(m.hash)] = ToHashes(m.deps);
  }
  std::set<Hash32> cut_set;
  bool cut = false;
  if (docs_.snapshots().SnapshotIsCut(note)) {
    if (auto snap = docs_.snapshots().ReadSnapshotCut(note); snap.ok()) {
      cut = true;
      for (const auto& m : snap->record.metas) cut_set.insert(ToHash32(m.hash));
    }
  }
  std::set<Hash32> needed;
  std::vector<Hash32> stack(heads.begin(), heads.end());
  while (!stack.empty()) {
    Hash32 h = stack.back();
    stack.pop_back();
    if (!needed.insert(h).second || cut_set.count(h)) continue;
    if (auto it = deps.find(h); it != deps.end()) {
      stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
  }
  bool all_stored = std::all_of(needed.begin(), needed.end(),
                                [&](const Hash32& h) { return stored.count(h) > 0; });
  if (cut || !all_stored) return LoadAtHeadsFromSnapshot(heads, needed, stored, note);
  std::vector<crdt::Bytes> changes;
  for (const Hash32& h : needed) changes.push_back(std::move(stored[h]));
  crdt::Doc doc = crdt::Doc::New();
  TAVRY_RETURN_IF_ERROR(doc.ApplyChangesOrdered(changes, {.own_document = true}));
  return doc;
}

base::Result<crdt::Doc> NoteVersions::LoadAtHeadsFromSnapshot(const Heads&,
                                                              const std::set<Hash32>& needed,
                                                              std::map<Hash32, crdt::Bytes>& stored,
                                                              const NoteID& note) {
  auto snap = docs_.snapshots().ReadSnapshotCut(note);
  std::optional<crdt::Doc> doc;
  if (snap.ok()) {
    if (auto loaded =
            crdt::Doc::LoadWithActorId(snap->record.document, crdt::NewActorId(), kOwnLoad);
        loaded.ok()) {
      doc = std::move(*loaded);
    }
  }
  if (!doc) {
    return NotReconstructible(
        fmt::format("note {} has no reachable start for these heads", ShortHex(note)));
  }
  for (const auto& h : doc->Heads()) {
    if (!needed.count(ToHash32(h))) {
      return NotReconstructible(
          fmt::format("note {} cannot be reconstructed before its base", ShortHex(note)));
    }
  }
  crdt::ApplyOptions options{.own_document = true};
  std::set<Hash32> covered;
  for (const auto& m : snap->record.metas) {
    covered.insert(ToHash32(m.hash));
    options.present.insert(m.hash);
  }
  std::vector<crdt::Bytes> changes;
  for (const Hash32& h : needed) {
    if (covered.count(h)) continue;
    auto it = stored.find(h);
    if (it == stored.end()) {
      return NotReconstructible(
          fmt::format("note {} is missing change {}", ShortHex(note), ShortHex(h)));
    }
    changes.push_back(std::move(it->second));
  }
  TAVRY_RETURN_IF_ERROR(doc->ApplyChangesOrdered(changes, options));
  return std::move(*doc);
}

bool NoteVersions::Thinned(const NoteID& note) {
  if (!core_.blobs.HasSnapshot(note)) return false;
  auto read = docs_.snapshots().ReadSnapshotCut(note);
  if (!read.ok() || read->record.cut) return false;
  // One listing of what is held rather than a lookup per covered change: a long note's snapshot
  // covers thousands of them.
  auto listed = core_.blobs.List(note);
  if (!listed.ok()) return false;
  absl::flat_hash_set<crdt::ChangeHash> held;
  held.reserve(listed->size());
  for (const ChunkKey& k : *listed) held.insert(ToChangeHash(k.hash));
  std::optional<std::set<Hash32>> let_go;
  bool let_go_read = false;
  for (const crdt::ChangeMeta& meta : read->record.metas) {
    if (held.contains(meta.hash)) continue;
    if (!let_go_read) {
      let_go = docs_.let_go().LetGone(note);
      let_go_read = true;
    }
    if (!let_go || !let_go->contains(ToHash32(meta.hash))) return true;
  }
  return false;
}

}  // namespace tavry::vsync
