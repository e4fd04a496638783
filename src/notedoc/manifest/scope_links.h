// A scope's place in the tree of scopes: its display name, its parent, which parent key
// generation each of its own generations was derived under, the parent's box key per parent
// generation, and, in a parent's manifest, the generations and founders of its children.
//
//   SetScopeParent(doc, parent_hex);                   // written once
//   SetScopeDerivedUnder(doc, /*gen=*/0, parent_gen);
//   auto [founder, found] = ChildFounder(home, child_hex);   // rival claims: not found
//
// Stored in the `scope` header map: `name` and `parent` (texts), `under` (decimal generation to
// integer parent generation), `parentBox` (decimal parent generation to 32 bytes), `children`
// and `masterScopes` (child id to decimal generation to integer parent generation) and
// `childFounders` (child id to 32 bytes). Generations are unsigned 16-bit: keys that are not a
// decimal number in 0..65535 and values outside it are skipped on reading.
//
// Readers visit every concurrent copy, winner first, and never fail. Writers put only what the
// reading does not already say, commit "scope.membership" once and return whether they did; on a
// document error nothing is committed and nothing stays pending.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_LINKS_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_LINKS_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

using Generation = uint16_t;
// Own (or child) generation to the parent generation it was derived under.
using DerivedUnder = std::map<Generation, Generation>;
// Child scope id to its generations.
using ChildGenerations = std::map<std::string, DerivedUnder>;

// Where a parent's manifest records a child: `children` for a child of a scope, `masterScopes`
// (home manifest only) for a scope derived directly under the vault master key.
enum class ChildMap { kChildren, kMasterScopes };

// The first non-empty winning value over the copies; empty when none.
std::string ScopeName(const Reader& r);
std::string ScopeParent(const Reader& r);
// The highest value per generation over every copy and concurrent value.
DerivedUnder ScopeDerivedUnder(const Reader& r);
// The 32-byte box per parent generation. Rival boxes for one generation (concurrent writes of
// different keys) read as none, so that a slipped-in key never receives a child's key.
std::map<Generation, ByteString> ParentBox(const Reader& r);
// The highest parent generation per child and generation; a child without one is left out.
ChildGenerations ChildGens(const Reader& r, ChildMap which);
inline ChildGenerations ScopeChildren(const Reader& r) { return ChildGens(r, ChildMap::kChildren); }
inline ChildGenerations MasterChildren(const Reader& r) {
  return ChildGens(r, ChildMap::kMasterScopes);
}
// Child id to every non-empty founder value written for it, in visiting order.
std::map<std::string, std::vector<ByteString>> ChildFounderClaims(const Reader& r);
// The child's founder when every claim is the same key; {empty, false} with no claim or rivals.
std::pair<ByteString, bool> ChildFounder(const Reader& r, const std::string& child);

// False for an empty name or the recorded one; the name may change at any time.
base::Result<bool> SetScopeName(Doc& doc, const std::string& name);
// Written once: false for an empty id or when a parent is recorded.
base::Result<bool> SetScopeParent(Doc& doc, const std::string& parent);
// False when `gen` already reads as derived under `parent_gen`; a differing value is replaced.
base::Result<bool> SetScopeDerivedUnder(Doc& doc, Generation gen, Generation parent_gen);
// Written once per parent generation: false unless `box` is 32 bytes and no box (nor a rival
// pair) is recorded for `parent_gen`.
base::Result<bool> SetParentBox(Doc& doc, Generation parent_gen, const ByteString& box);
// False for an empty child id or when the map already says so; a differing value is replaced.
base::Result<bool> SetChildGen(Doc& doc, ChildMap which, const std::string& child, Generation gen,
                               Generation parent_gen);
// Written once: false for an empty id or key, or when any claim is recorded for the child.
base::Result<bool> SetChildFounder(Doc& doc, const std::string& child, const ByteString& founder);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_LINKS_H_
