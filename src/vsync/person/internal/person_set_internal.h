// The steps of the person set's canonical order and merge that its own files share.
#ifndef TAVRY_VSYNC_PERSON_INTERNAL_PERSON_SET_INTERNAL_H_
#define TAVRY_VSYNC_PERSON_INTERNAL_PERSON_SET_INTERNAL_H_

#include <algorithm>
#include <span>
#include <vector>

#include "vsync/person/person_set.h"

namespace tavry::vsync::internal {

// Byte order, unsigned, a prefix first.
inline bool LessBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Canonical order: version 1, every list sorted stably by its key, organisation entries of one
// key folded into one.
void Normalize(PersonSet& set);
// Puts every entry back with PutRealm, so that entries of one key fold into one.
void FoldRealms(PersonSet& set);

// `stored` with every arriving watch that is new or strictly later.
std::vector<Watch> MergeWatches(const std::vector<Watch>& stored,
                                const std::vector<Watch>& arriving);
// `stored` with the arriving scopes' missing generations, higher generation, first bucket admin,
// later claim and first founder; a generation held with another key keeps the stored key and
// counts a conflict.
std::vector<ScopeKeysWire> MergeScopeChains(const std::vector<ScopeKeysWire>& stored,
                                            const std::vector<ScopeKeysWire>& arriving);
// Whether `a` is the older organisation: earlier creation, then the lower seed.
bool OlderRealm(const RealmEntry& a, const RealmEntry& b);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_PERSON_INTERNAL_PERSON_SET_INTERNAL_H_
