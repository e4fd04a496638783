/*
 * Lists a note's changes as versions and rebuilds its document as it stood at given heads.
 * Rebuilding gathers the stored change payloads, walks the dependency graph back from the heads to
 * find which are needed, and either applies them to an empty document or hands over to the
 * snapshot path, which starts from the snapshot and adds what it does not cover. The listing of
 * reconstructible versions and the check for thinned notes weigh the same two sources, stored
 * chunks and snapshot.
 */
#include <fmt/format.h>

#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

base::Error NotReconstructible(const std::string& why) {
  return base::Error::WrapText(ErrNotReconstructible.Text() + ": " + why, ErrNotReconstructible);
}

}  // namespace

// The author fields come from a separate index keyed by note and hash. Without an entry there they
// stay empty and is_signed stays false.
Version DocStore::VersionOf(const NoteID& note, const crdt::ChangeMeta& meta) const {
  Version v{ToHash32(meta.hash), meta.time, meta.message, {}, {}, false, {}};
  if (auto who = authors_.Get({note, v.hash})) {
    v.device = who->device;
    v.user = who->user;
    v.prov = who->prov;
    v.is_signed = true;
  }
  return v;
}

base::Result<std::vector<Version>> DocStore::Versions(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadState(crdt::NewActorId(), note));
  std::vector<Version> out;
  for (const auto& m : state.metas) out.push_back(VersionOf(note, m));
  return out;
}

// Keeps a version only if its change and its whole ancestry can still be found. In a chain A, B, C
// where B is gone, A is listed, B is not, and C is dropped because B never entered ok.
base::Result<std::vector<Version>> DocStore::ReconstructibleVersions(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadState(crdt::NewActorId(), note));
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  std::set<Hash32> present;
  for (const ChunkKey& k : listed) {
    if (!IsZero(k.hash)) present.insert(k.hash);
  }
  // Changes the snapshot covers count as present even when their own chunks were deleted. An
  // unreadable snapshot is no error here; the stored chunks then decide alone.
  if (auto snap = ReadSnapshotCut(note); snap.ok()) {
    for (const auto& m : snap->record.metas) present.insert(ToHash32(m.hash));
    if (auto doc = crdt::Doc::Load(snap->record.document); doc.ok()) {
      for (const auto& h : doc->Heads()) present.insert(ToHash32(h));
    }
  }
  std::set<Hash32> ok;
  std::vector<Version> out;
  for (const auto& m : state.metas) {
    Hash32 h = ToHash32(m.hash);
    // Asking only about direct dependencies is enough because ok holds nothing but whole changes.
    // This relies on metas listing parents before children: a child met first would be left out.
    bool whole = present.count(h) && std::all_of(m.deps.begin(), m.deps.end(), [&](const auto& d) {
                   return ok.count(ToHash32(d)) > 0;
                 });
    if (!whole) continue;
    ok.insert(h);
    out.push_back(VersionOf(note, m));
  }
  return out;
}

base::Result<crdt::Doc> DocStore::LoadAtHeads(const Heads& heads, const NoteID& note) {
  if (heads.empty()) return crdt::Doc::New();
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, blobs_.List(note));
  std::map<Hash32, crdt::Bytes> stored;
  {
    ChangeSealing s = Sealing();
    std::shared_lock keys_lock(keys_mu_);
    for (const ChunkKey& k : listed) {
      if (IsZero(k.hash)) continue;
      // A chunk that cannot be read or opened counts as not stored: the snapshot may still
      // reach the heads.
      auto chunk = blobs_.Get(k);
      if (!chunk.ok()) continue;
      auto opened = OpenChange(s, *chunk, k);
      if (opened.ok() && (opened->kind == 1 || opened->kind == 2)) {
        stored[k.hash] = std::move(opened->payload);
      }
    }
  }
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadState(crdt::NewActorId(), note));
  std::map<Hash32, std::vector<Hash32>> deps;
  for (const auto& m : state.metas) deps[ToHash32(m.hash)] = ToHashes(m.deps);
  std::set<Hash32> cut_set;
  bool cut = false;
  if (SnapshotIsCut(note)) {
    if (auto snap = ReadSnapshotCut(note); snap.ok()) {
      cut = true;
      for (const auto& m : snap->record.metas) cut_set.insert(ToHash32(m.hash));
    }
  }
  std::set<Hash32> needed;
  std::vector<Hash32> stack(heads.begin(), heads.end());
  while (!stack.empty()) {
    Hash32 h = stack.back();
    stack.pop_back();
    // The walk stops at a change the cut snapshot covers but still records it in needed, so the
    // snapshot's heads can be checked against needed later.
    if (!needed.insert(h).second || cut_set.count(h)) continue;
    if (auto it = deps.find(h); it != deps.end()) {
      stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
  }
  bool all_stored = std::all_of(needed.begin(), needed.end(),
                                [&](const Hash32& h) { return stored.count(h) > 0; });
  // A cut snapshot is used even when every needed change is stored, since the walk stopped at its
  // hashes and needed lacks their ancestors.
  if (cut || !all_stored) return LoadAtHeadsFromSnapshot(heads, needed, stored, note);
  std::vector<crdt::Bytes> changes;
  for (const Hash32& h : needed) changes.push_back(std::move(stored[h]));
  crdt::Doc doc = crdt::Doc::New();
  TAVRY_RETURN_IF_ERROR(doc.ApplyChangesOrdered(changes));
  return doc;
}

// Moves payloads out of stored, so the caller must not use the map afterwards.
base::Result<crdt::Doc> DocStore::LoadAtHeadsFromSnapshot(const Heads&,
                                                          const std::set<Hash32>& needed,
                                                          std::map<Hash32, crdt::Bytes>& stored,
                                                          const NoteID& note) {
  auto snap = ReadSnapshotCut(note);
  std::optional<crdt::Doc> doc;
  if (snap.ok()) {
    if (auto loaded = crdt::Doc::LoadWithActorId(snap->record.document, crdt::NewActorId());
        loaded.ok()) {
      doc = std::move(*loaded);
    }
  }
  if (!doc) {
    return NotReconstructible(
        fmt::format("note {} has no reachable start for these heads", ShortHex(note)));
  }
  // A document cannot be wound back, so each head of the snapshot must lie within the wanted
  // history. With a snapshot at 3 in the chain 1, 2, 3, asking for heads {2} fails because needed
  // does not hold 3.
  for (const auto& h : doc->Heads()) {
    if (!needed.count(ToHash32(h))) {
      return NotReconstructible(
          fmt::format("note {} cannot be reconstructed before its base", ShortHex(note)));
    }
  }
  crdt::ApplyOptions options;
  std::set<Hash32> covered;
  // The covered hashes are passed to the apply as present, and their own chunks are skipped below
  // even if still stored.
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

// True once one change covered by an uncut snapshot has no chunk and was not let go. ThinAgainst
// relies on this to return early for a note already thinned.
bool DocStore::Thinned(const NoteID& note) {
  if (!blobs_.HasSnapshot(note)) return false;
  auto read = ReadSnapshotCut(note);
  if (!read.ok() || read->record.cut) return false;
  for (const crdt::ChangeMeta& meta : read->record.metas) {
    const ChunkKey key{note, ToHash32(meta.hash)};
    // A failed lookup is not taken as absence, so a read error alone never makes a note look
    // thinned.
    auto held = blobs_.Has(key);
    if (held.ok() && !*held && !IsLetGo(key)) return true;
  }
  return false;
}

}  // namespace tavry::vsync
