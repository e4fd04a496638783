/*
 * Merges a batch of notes into a scope's manifest and writes only what the manifest lacks.
 * `PutScopeNotes` takes one snapshot, walks the entries in note order and lets `PutEntry` compare
 * each with that snapshot and put the difference. The two top-level maps are opened on first need
 * and their ids shared by the whole batch. One commit closes the call if any entry put something.
 */
#include "notedoc/manifest/put_scope_notes.h"

#include <algorithm>

#include "notedoc/manifest/scope_note_entry.h"
#include "notedoc/manifest/scope_notes.h"

namespace tavry::notedoc {

namespace {

// The manifest as it stood when the call began.
struct Before {
  std::map<std::string, ScopeNote> notes;
  std::map<std::string, ByteString> owners;
  NoteBaseMap bases;
  std::map<std::string, SealedNoteKeys> keys;

  // The pointer leads into the snapshot's own map and is valid as long as the snapshot lives; null
  // means the note has no record there.
  template <typename M>
  static const typename M::mapped_type* In(const M& m, const std::string& hex) {
    auto it = m.find(hex);
    return it == m.end() ? nullptr : &it->second;
  }
};

// Puts what `e` adds; returns whether it put anything.
base::Result<bool> PutEntry(Doc& doc, const Before& before, ObjId& notes_map, ObjId& keys_map,
                            const ScopeNoteEntry& e, int64_t at) {
  const ScopeNote* was = Before::In(before.notes, e.note_hex);
  // A note live only under another reason is not held here, so this entry still adds its own
  // reason.
  const bool held = was && was->LiveVia(e.reason);
  const bool needs_owner = !e.owner.empty() && !before.owners.contains(e.note_hex);
  const ScopeBase* base = Before::In(before.bases, e.note_hex);
  // An unknown base has nothing to record: writing it would commit on every call.
  const bool needs_base = e.base.Known() && (!base || *base != e.base);
  std::vector<int64_t> gens;
  const SealedNoteKeys* recorded = Before::In(before.keys, e.note_hex);
  for (const auto& [gen, sealed] : e.keys) {
    // A recorded generation is never replaced: with 1 recorded and 1 and 2 offered, only 2 is put.
    if (!sealed.empty() && !(recorded && recorded->contains(gen))) gens.push_back(gen);
  }
  if (held && !needs_owner && !needs_base && gens.empty()) return false;

  if (!held || needs_owner || needs_base) {
    // The root id stands for "not opened yet". An entry that only adds keys skips this block, so
    // it does not create or touch the notes map.
    if (notes_map == kRootObjId) {
      TAVRY_ASSIGN_OR_RETURN(MapObjResult m, MapObj(doc, kRootObjId, "notes", true));
      notes_map = m.obj;
    }
    TAVRY_ASSIGN_OR_RETURN(MapObjResult entry, MapObj(doc, notes_map, e.note_hex, true));
    if (!held) TAVRY_RETURN_IF_ERROR(HoldVia(doc, entry.obj, was, e.reason, at));
    if (needs_owner) doc.Put(entry.obj, "owner", crdt::NewBytes(e.owner));
    if (needs_base) {
      doc.Put(entry.obj, "base", crdt::NewStr(e.base.base));
      doc.Put(entry.obj, "frontier", crdt::NewStr(e.base.frontier));
    }
  }
  if (!gens.empty()) {
    if (keys_map == kRootObjId) {
      TAVRY_ASSIGN_OR_RETURN(MapObjResult m, MapObj(doc, kRootObjId, "noteKeys", true));
      keys_map = m.obj;
    }
    TAVRY_ASSIGN_OR_RETURN(MapObjResult note_keys, MapObj(doc, keys_map, e.note_hex, true));
    for (int64_t gen : gens) {
      doc.Put(note_keys.obj, std::to_string(gen), crdt::NewBytes(e.keys.at(gen)));
    }
  }
  return true;
}

}  // namespace

base::Result<bool> PutScopeNotes(Doc& doc, const std::vector<ScopeNoteEntry>& entries, int64_t at) {
  if (entries.empty()) return false;
  const Before before{ScopeNotes(doc), NoteOwners(doc), NoteBases(doc), NoteKeys(doc)};
  std::vector<const ScopeNoteEntry*> order;
  order.reserve(entries.size());
  for (const ScopeNoteEntry& e : entries) order.push_back(&e);
  // Stable, because entries for one note are all compared with the same snapshot: if two bring an
  // owner where none was recorded, both put it and the later one in the caller's order stays.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->note_hex < b->note_hex; });
  // The lambda runs at once and hands its result to `Settle`. An early return from a failed put
  // leaves only the lambda, so `Settle` still sees the error.
  return Settle(doc, [&]() -> base::Result<bool> {
    ObjId notes_map = kRootObjId;  // opened on first use
    ObjId keys_map = kRootObjId;
    bool changed = false;
    for (const ScopeNoteEntry* e : order) {
      TAVRY_ASSIGN_OR_RETURN(bool put, PutEntry(doc, before, notes_map, keys_map, *e, at));
      changed = changed || put;
    }
    if (changed) CommitMembership(doc);
    return changed;
  }());
}

}  // namespace tavry::notedoc
