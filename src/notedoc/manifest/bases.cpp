/*
 * Reads and writes pairs of base and frontier, for the notes of a scope and for notes grouped by
 * home generation. Reading runs through FoldBases, which visits the copies of each note and takes
 * whole pairs by way of BaseIn. The writers first look at the folded state and return false when
 * there is nothing to change, before touching the document. Otherwise they write inside a lambda
 * whose result goes to Settle, so a failure part-way is rolled back.
 */
#include "notedoc/manifest/bases.h"

#include "notedoc/manifest/generation_keys.h"

namespace tavry::notedoc {

namespace {

// The copy's pair when its base is not empty.
std::optional<ScopeBase> BaseIn(const Reader& r, ObjId obj) {
  ScopeBase b{.base = Str(r, obj, "base"), .frontier = {}};
  // A copy that has a frontier but no base yields nothing, so it can't displace a complete pair
  // from another copy.
  if (!b.Known()) return std::nullopt;
  b.frontier = Str(r, obj, "frontier");
  return b;
}

// Every copy of every note map under `notes_map`, a later copy with a base replacing an earlier.
void FoldBases(const Reader& r, ObjId notes_map, NoteBaseMap& out) {
  for (const std::string& note : r.Keys(notes_map)) {
    for (ObjId copy : MapObjs(r, notes_map, note)) {
      if (std::optional<ScopeBase> b = BaseIn(r, copy)) out[note] = std::move(*b);
    }
  }
}

// Both keys go into the same map, an empty frontier included, so an older frontier can't remain
// beside a new base.
void PutBase(Doc& doc, ObjId at, const ScopeBase& b) {
  doc.Put(at, "base", crdt::NewStr(b.base));
  doc.Put(at, "frontier", crdt::NewStr(b.frontier));
}

}  // namespace

NoteBaseMap NoteBases(const Reader& r) {
  NoteBaseMap out;
  for (ObjId notes : MapObjs(r, kRootObjId, "notes")) FoldBases(r, notes, out);
  return out;
}

std::map<uint16_t, NoteBaseMap> HomeBases(const Reader& r) {
  std::map<uint16_t, NoteBaseMap> out;
  for (ObjId home : MapObjs(r, kRootObjId, "homeBases")) {
    for (const std::string& key : r.Keys(home)) {
      std::optional<uint16_t> gen = ParseGeneration(key);
      if (!gen) continue;
      NoteBaseMap bases;
      for (ObjId copy : MapObjs(r, home, key)) FoldBases(r, copy, bases);
      // This check must precede `out[*gen]`, which would insert an empty entry and make a
      // generation without any base appear in the result.
      if (bases.empty()) continue;
      NoteBaseMap& into = out[*gen];
      // Replacement is per note: a later "homeBases" copy overrides the notes it has bases for and
      // leaves the others from earlier copies in place.
      for (auto& [note, b] : bases) into[note] = std::move(b);
    }
  }
  return out;
}

NoteBaseMap HomeBasesAt(const Reader& r, uint16_t gen) {
  const std::string key = std::to_string(gen);
  NoteBaseMap out;
  for (ObjId home : MapObjs(r, kRootObjId, "homeBases")) {
    NoteBaseMap bases;
    for (ObjId copy : MapObjs(r, home, key)) FoldBases(r, copy, bases);
    for (auto& [note, b] : bases) out[note] = std::move(b);
  }
  return out;
}

base::Result<bool> SetHomeBases(Doc& doc, uint16_t gen, const NoteBaseMap& bases) {
  if (bases.empty()) return false;
  // The folded view covers losing copies too, so a base recorded in any of them is enough to keep
  // a note from being written.
  const NoteBaseMap recorded = HomeBasesAt(doc, gen);
  // Points into the caller's `bases`, which outlives the call, so the pairs need no copying.
  std::vector<const NoteBaseMap::value_type*> chosen;
  for (const auto& kv : bases) {
    if (kv.second.Known() && !recorded.contains(kv.first)) chosen.push_back(&kv);
  }
  if (chosen.empty()) return false;
  // The lambda is called on the spot so that an early return from the macros ends up in Settle
  // instead of leaving SetHomeBases directly with ops pending.
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId at, WriteTargetAt(doc, {"homeBases", std::to_string(gen)}));
    for (const auto* kv : chosen) {
      TAVRY_ASSIGN_OR_RETURN(MapObjResult note, MapObj(doc, at, kv->first, true));
      PutBase(doc, note.obj, kv->second);
    }
    CommitMembership(doc);
    return true;
  }());
}

bool HomeBasesDone(const Reader& r, uint16_t gen) {
  const std::string key = std::to_string(gen);
  for (ObjId done : MapObjs(r, kRootObjId, "homeBasesDone")) {
    // A mark in any copy suffices, so one set on a single device survives a merge in which its map
    // loses.
    if (BoolOf(r, done, key)) return true;
  }
  return false;
}

// Does not check that the notes of `gen` have bases; the caller must make sure of that before
// setting the mark.
base::Result<bool> SetHomeBasesDone(Doc& doc, uint16_t gen) {
  if (HomeBasesDone(doc, gen)) return false;
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult done, MapObj(doc, kRootObjId, "homeBasesDone", true));
    doc.Put(done.obj, std::to_string(gen), crdt::NewBool(true));
    CommitMembership(doc);
    return true;
  }());
}

base::Result<bool> ResetHomeBase(Doc& doc, uint16_t gen, const std::string& note,
                                 const std::string& base, const std::string& frontier) {
  if (base.empty()) return false;
  const ScopeBase want{.base = base, .frontier = frontier};
  const NoteBaseMap recorded = HomeBasesAt(doc, gen);
  auto it = recorded.find(note);
  // The whole pair is compared, so the same base with a different frontier still counts as a
  // change. A note with nothing recorded at `gen` gets a new entry.
  if (it != recorded.end() && it->second == want) return false;
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId at, WriteTargetAt(doc, {"homeBases", std::to_string(gen), note}));
    PutBase(doc, at, want);
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace tavry::notedoc
