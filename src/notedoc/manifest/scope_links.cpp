/*
 * Reads and writes the links between scopes kept in the document's `scope` map. Readers fold the
 * concurrent copies by one of three rules: the first non-empty text for name and parent, the
 * highest parent generation for derivations, and full agreement for boxes and founders. Setters
 * check their arguments against the current reading, return false when there is nothing to write,
 * and otherwise go through PutInScope, which makes the single commit. The write-once setters for
 * boxes and founders look at the raw claims rather than the agreed value, so rivals still count as
 * recorded.
 */
#include "notedoc/manifest/scope_links.h"

#include <algorithm>

#include "notedoc/manifest/generation_keys.h"

namespace tavry::notedoc {

namespace {

constexpr std::string_view kChildFounders = "childFounders";

// The view points at a string literal, so it stays valid after the call and can sit in a path
// list.
std::string_view MapName(ChildMap which) {
  return which == ChildMap::kChildren ? "children" : "masterScopes";
}

std::string FirstText(const Reader& r, std::string_view key) {
  for (ObjId copy : MapObjs(r, kRootObjId, "scope")) {
    std::string v = Str(r, copy, key);
    // An empty text in one copy does not end the search; a later copy can still supply the value.
    if (!v.empty()) return v;
  }
  return {};
}

// Folds one generation map copy into `out`, the highest parent generation winning.
void FoldGenerations(const Reader& r, ObjId copy, DerivedUnder& out) {
  for (const std::string& key : r.Keys(copy)) {
    std::optional<Generation> gen = ParseGeneration(key);
    if (!gen) continue;
    std::optional<Generation> parent = HighestGeneration(r, copy, key);
    if (!parent) continue;
    // emplace leaves an existing entry alone, so `fresh` is false when another copy already gave
    // this generation. With 3 stored and 5 arriving, max keeps 5, and the opposite order ends the
    // same way.
    auto [it, fresh] = out.emplace(*gen, *parent);
    if (!fresh) it->second = std::max(it->second, *parent);
  }
}

// Every non-empty bytes value under `key` of `obj`, appended in GetAll order.
void AppendBytes(const Reader& r, ObjId obj, std::string_view key, std::vector<ByteString>& out) {
  for (const crdt::ScalarValue& v : Vals(r, obj, key)) {
    // Values of another type are passed over, so a text written beside a box or founder does not
    // count as a rival.
    if (v.Type() != crdt::ScalarType::kBytes || v.Bytes().empty()) continue;
    out.emplace_back(v.Bytes().begin(), v.Bytes().end());
  }
}

// One value when every claim agrees; none for no claim or rivals.
std::optional<ByteString> Agreed(const std::vector<ByteString>& claims) {
  if (claims.empty()) return std::nullopt;
  for (const ByteString& c : claims) {
    // Comparing with the first claim is enough: {7, 7} yields 7, while {7, 8} yields none.
    if (c != claims.front()) return std::nullopt;
  }
  return claims.front();
}

// Every 32-byte box claimed per parent generation, over every copy and concurrent value.
std::map<Generation, std::vector<ByteString>> BoxClaims(const Reader& r) {
  std::map<Generation, std::vector<ByteString>> out;
  for (ObjId boxes : MapObjsAt(r, {"scope", "parentBox"})) {
    for (const std::string& key : r.Keys(boxes)) {
      std::optional<Generation> gen = ParseGeneration(key);
      if (!gen) continue;
      std::vector<ByteString> all;
      AppendBytes(r, boxes, key, all);
      for (ByteString& b : all) {
        // The length is checked before claims are compared, so a 31-byte value cannot turn a
        // proper box into a rival pair. A generation gets its entry only here, hence no claim list
        // in the result is empty.
        if (b.size() == 32) out[*gen].push_back(std::move(b));
      }
    }
  }
  return out;
}

// Opens the winning map at `path` below `scope`, creating what is missing, puts one value and
// commits; a document error rolls every pending op back.
base::Result<bool> PutInScope(Doc& doc, std::initializer_list<std::string_view> path,
                              std::string_view key, crdt::ScalarValue value) {
  // The lambda runs at once and its result goes to Settle, so an early return from a failed step
  // still passes through the rollback.
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult at, MapObj(doc, kRootObjId, "scope", true));
    // `at` moves one map down per step; an empty path leaves it on `scope` itself, which is how
    // name and parent are put.
    for (std::string_view step : path) {
      TAVRY_ASSIGN_OR_RETURN(at, MapObj(doc, at.obj, step, true));
    }
    doc.Put(at.obj, key, std::move(value));
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace

std::string ScopeName(const Reader& r) { return FirstText(r, "name"); }

std::string ScopeParent(const Reader& r) { return FirstText(r, "parent"); }

DerivedUnder ScopeDerivedUnder(const Reader& r) {
  DerivedUnder out;
  // All copies fold into the same `out`, so the highest value wins across copies and not just
  // within one.
  for (ObjId under : MapObjsAt(r, {"scope", "under"})) FoldGenerations(r, under, out);
  return out;
}

std::map<Generation, ByteString> ParentBox(const Reader& r) {
  std::map<Generation, ByteString> out;
  for (auto& [gen, claims] : BoxClaims(r)) {
    // A generation with rivals is simply absent, which looks the same as no box; a caller that
    // must tell them apart needs BoxClaims.
    if (std::optional<ByteString> box = Agreed(claims)) out.emplace(gen, std::move(*box));
  }
  return out;
}

ChildGenerations ChildGens(const Reader& r, ChildMap which) {
  ChildGenerations out;
  for (ObjId children : MapObjsAt(r, {"scope", MapName(which)})) {
    for (const std::string& child : r.Keys(children)) {
      // The entry is created before anything is folded, so that several copies of the same child
      // add to one map.
      DerivedUnder& into = out[child];
      for (ObjId copy : MapObjs(r, children, child)) FoldGenerations(r, copy, into);
      // Undoes the creation above when nothing valid was found. `into` dangles after the erase and
      // must not be used past this point.
      if (into.empty()) out.erase(child);
    }
  }
  return out;
}

std::map<std::string, std::vector<ByteString>> ChildFounderClaims(const Reader& r) {
  std::map<std::string, std::vector<ByteString>> out;
  for (ObjId founders : MapObjsAt(r, {"scope", kChildFounders})) {
    for (const std::string& child : r.Keys(founders)) {
      std::vector<ByteString> claims;
      AppendBytes(r, founders, child, claims);
      // Skipping here keeps empty lists out of the result, so finding a child in it means that at
      // least one claim exists.
      if (claims.empty()) continue;
      std::vector<ByteString>& into = out[child];
      into.insert(into.end(), claims.begin(), claims.end());
    }
  }
  return out;
}

std::pair<ByteString, bool> ChildFounder(const Reader& r, const std::string& child) {
  std::map<std::string, std::vector<ByteString>> claims = ChildFounderClaims(r);
  auto it = claims.find(child);
  if (it == claims.end()) return {{}, false};
  // The list has at least one claim, so no agreement here can only mean rivals.
  std::optional<ByteString> founder = Agreed(it->second);
  if (!founder) return {{}, false};
  return {std::move(*founder), true};
}

base::Result<bool> SetScopeName(Doc& doc, const std::string& name) {
  if (name.empty() || name == ScopeName(doc)) return false;
  return PutInScope(doc, {}, "name", crdt::NewStr(name));
}

base::Result<bool> SetScopeParent(Doc& doc, const std::string& parent) {
  // A parent in any copy blocks the write, since ScopeParent searches them all.
  if (parent.empty() || !ScopeParent(doc).empty()) return false;
  return PutInScope(doc, {}, "parent", crdt::NewStr(parent));
}

base::Result<bool> SetScopeDerivedUnder(Doc& doc, Generation gen, Generation parent_gen) {
  DerivedUnder under = ScopeDerivedUnder(doc);
  auto it = under.find(gen);
  if (it != under.end() && it->second == parent_gen) return false;
  return PutInScope(doc, {"under"}, std::to_string(gen), crdt::NewInt(parent_gen));
}

base::Result<bool> SetParentBox(Doc& doc, Generation parent_gen, const ByteString& box) {
  // With rival boxes 7 and 8 recorded, ParentBox shows nothing for the generation, but BoxClaims
  // still contains it and a third box is refused.
  if (box.size() != 32 || BoxClaims(doc).contains(parent_gen)) return false;
  return PutInScope(doc, {"parentBox"}, std::to_string(parent_gen), crdt::NewBytes(box));
}

base::Result<bool> SetChildGen(Doc& doc, ChildMap which, const std::string& child, Generation gen,
                               Generation parent_gen) {
  if (child.empty()) return false;
  ChildGenerations recorded = ChildGens(doc, which);
  auto kid = recorded.find(child);
  if (kid != recorded.end()) {
    auto it = kid->second.find(gen);
    // With {0: 2} recorded for the child, asking for 0 under 2 stops here, while 0 under 3 or 1
    // under 2 goes on to write.
    if (it != kid->second.end() && it->second == parent_gen) return false;
  }
  return PutInScope(doc, {MapName(which), child}, std::to_string(gen), crdt::NewInt(parent_gen));
}

base::Result<bool> SetChildFounder(Doc& doc, const std::string& child, const ByteString& founder) {
  if (child.empty() || founder.empty() || ChildFounderClaims(doc).contains(child)) return false;
  return PutInScope(doc, {kChildFounders}, child, crdt::NewBytes(founder));
}

}  // namespace tavry::notedoc
