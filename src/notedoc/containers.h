// The container helpers every writer and reader of the vault's replicated documents shares:
// finding or making the nested maps under a key, reading scalars leniently, the commit clock and
// the id maker.
//
//   ObjId props = MapObj(doc, kRootObjId, "props", /*create=*/true)->obj;
//   for (ObjId copy : MapObjs(doc, kRootObjId, "props")) { ... }   // winner first
//   std::string path = RStr(doc, folder, "path");                    // "" when absent
//
// Two devices can create a map under one key at once, so a key can hold several map objects after
// a merge. Readers visit every copy, the winner (the greatest op id) first, and fold them by their
// own rule; writers write into the winner and never merge copies.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_CONTAINERS_H_
#define TAVRY_NOTEDOC_CONTAINERS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"

namespace tavry::notedoc {

using crdt::Doc;
using crdt::kRootObjId;
using crdt::ObjId;
using crdt::Reader;

// The current wall-clock time in whole Unix milliseconds; every commit of the package carries it.
int64_t CommitTime();

// 8 random bytes as 16 lower-case hexadecimal digits: ids of property entries, list items,
// comment threads and comments.
std::string NewID();

// The object an exported id names: the root when it is flagged so.
ObjId ObjOf(const crdt::ExId& id);

struct MapObjResult {
  ObjId obj{};           // the root's id (zero) when no object was found or made
  bool existed = false;  // the object was there already
};

// The winning object under `key` of `parent`. When there is none (or a scalar wins) and `create`
// is set, a new map replaces whatever stood there; otherwise {zero, false}. Error: those of
// PutObject.
base::Result<MapObjResult> MapObj(Doc& doc, ObjId parent, std::string_view key, bool create);

// Every object under `key`, the winning value first when it is an object, then the others in
// ascending op-id order; scalars skipped. Empty when the key holds no object.
std::vector<ObjId> MapObjs(const Reader& r, ObjId parent, std::string_view key);

// MapObj of the root's `key`, then of that map's `sub_key`, both created when missing. No commit.
base::Result<ObjId> WriteTarget(Doc& doc, std::string_view key, std::string_view sub_key);
// The winning map at the end of `path` from the root, every map on the way created when missing.
// No commit.
base::Result<ObjId> WriteTargetAt(Doc& doc, std::initializer_list<std::string_view> path);
// Every copy of the map at the end of `path` from the root: at each step every concurrent copy
// under every copy reached so far, each in MapObjs order. Nothing is made.
std::vector<ObjId> MapObjsAt(const Reader& r, std::initializer_list<std::string_view> path);

// The string of the winning scalar under `key`; empty when absent, unreadable, an object, or a
// scalar of another kind.
std::string RStr(const Reader& r, ObjId obj, std::string_view key);
// The integer of the winning scalar under `key` (ints, counters, timestamps); 0 when absent,
// unreadable, an object, or a scalar of another kind.
int64_t RInt(const Reader& r, ObjId obj, std::string_view key);
// RStr under the name the scope-manifest code reads with.
inline std::string Str(const Reader& r, ObjId obj, std::string_view key) {
  return RStr(r, obj, key);
}
// Every scalar value under `key` in ascending op-id order, objects skipped.
std::vector<crdt::ScalarValue> Vals(const Reader& r, ObjId obj, std::string_view key);

// The winning scalar under a root key: nullopt when absent, unreadable or an object.
std::optional<crdt::ScalarValue> RootScalar(const Reader& r, std::string_view key);

// Runs the outcome of a writer past the document: on an error every pending op is dropped, so a
// writer that failed part-way leaves the document as its last commit left it, and nothing rides
// along with the next unrelated commit.
template <typename T>
base::Result<T> Settle(Doc& doc, base::Result<T> outcome) {
  if (!outcome.ok()) doc.Rollback();
  return outcome;
}

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_CONTAINERS_H_
