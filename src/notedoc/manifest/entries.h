// Walks over the maps of a scope manifest whose entries devices may have created at once, so that
// one key can hold several maps after a merge. Every copy is visited, the winner first.
//
//   EachEntry(r, kRootObjId, "groups", [&](const std::string& id, ObjId entry) { ... });
//   EachNestedEntry(r, "rejected", [&](const std::string& note, const std::string& chunk,
//                                      ObjId entry) { ... });
#ifndef TAVRY_NOTEDOC_MANIFEST_ENTRIES_H_
#define TAVRY_NOTEDOC_MANIFEST_ENTRIES_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "notedoc/containers.h"

namespace tavry::notedoc {

// `fn(key, entry)` for every copy of every entry under every copy of `parent`'s map `name`.
template <typename Fn>
void EachEntry(const Reader& r, ObjId parent, std::string_view name, Fn&& fn) {
  for (ObjId copy : MapObjs(r, parent, name)) {
    for (const std::string& key : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, key)) fn(key, entry);
    }
  }
}

// `fn(outer, inner, entry)` for the maps two levels under the root map `name`.
template <typename Fn>
void EachNestedEntry(const Reader& r, std::string_view name, Fn&& fn) {
  EachEntry(r, kRootObjId, name, [&](const std::string& outer, ObjId map) {
    for (const std::string& inner : r.Keys(map)) {
      for (ObjId entry : MapObjs(r, map, inner)) fn(outer, inner, entry);
    }
  });
}

// Writes `removed_key` = `at` into every copy of the map at the end of `path` whose time under
// `at_key` is later than its recorded retirement, so that a copy a concurrent writer made is
// retired too; returns whether any was written. No commit.
bool RetireLiveCopies(Doc& doc, std::initializer_list<std::string_view> path,
                      std::string_view at_key, std::string_view removed_key, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_ENTRIES_H_
