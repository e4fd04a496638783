// How property entries are read from and written to the "props" map; shared by the property
// operations only.
#ifndef TAVRY_NOTEDOC_PROPS_STORE_H_
#define TAVRY_NOTEDOC_PROPS_STORE_H_

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "frontmatter/block.h"
#include "notedoc/containers.h"

namespace tavry::notedoc::internal {

struct StoredItem {
  std::string id;
  std::string z;
  ObjId obj{};
  frontmatter::Value value;
};

struct StoredProp {
  std::string id;
  std::string z;
  ObjId obj{};
  frontmatter::Entry entry;
  std::vector<StoredItem> items;
};

bool HasProps(const Reader& r);
// Every entry of every copy, sorted by order key then id; entries that could forge keys are
// dropped or reduced to their typed value (props.h).
std::vector<StoredProp> ReadStored(const Reader& r);

// The fields "t" and "v" an entry is written with.
std::string KindField(const frontmatter::Entry& e);
std::string TextField(const frontmatter::Entry& e);

// Writes a new entry map under `id` of `props`.
base::Result<void> PutEntry(Doc& doc, ObjId props, const std::string& id, const std::string& z,
                            const frontmatter::Entry& entry);
// Writes the fields of `next` that differ from `stored`, and its items; returns whether it wrote.
base::Result<bool> UpdateEntry(Doc& doc, const StoredProp& stored, const frontmatter::Entry& next);
// Removes the entry from every copy of "props".
base::Result<void> DeleteEntry(Doc& doc, const StoredProp& stored);
// Writes the order key into an entry or item map when `z` does not already lie strictly between
// `prev` and `next` (an empty `next` is open); returns the key it stands at after.
std::string Reorder(Doc& doc, ObjId obj, const std::string& z, const std::string& prev,
                    const std::string& next, bool& changed);

// The order key of each element of a list in its wanted order, of which some are stored (their
// key given) and the rest new (nullopt): a stored key is kept while it lies above the key before
// and below the next stored key above that, else the element gets a key between them; each run of
// new elements gets keys spread between its neighbours, so that no key grows longer than a few
// characters per doubling of the run, however many elements are written at once.
std::vector<std::string> PlanKeys(const std::vector<std::optional<std::string>>& stored);

// For each wanted element, the first stored element that no earlier wanted one took whose match
// key is the same; in time linear in both lists.
template <typename Key>
std::vector<std::optional<size_t>> MatchInOrder(const std::vector<Key>& wanted,
                                                const std::vector<Key>& stored) {
  absl::flat_hash_map<Key, std::vector<size_t>> by_key;  // indexes in reverse: the first is last
  for (size_t j = stored.size(); j-- > 0;) by_key[stored[j]].push_back(j);
  std::vector<std::optional<size_t>> match(wanted.size());
  for (size_t i = 0; i < wanted.size(); i++) {
    auto it = by_key.find(wanted[i]);
    if (it == by_key.end() || it->second.empty()) continue;
    match[i] = it->second.back();
    it->second.pop_back();
  }
  return match;
}

}  // namespace tavry::notedoc::internal

#endif  // TAVRY_NOTEDOC_PROPS_STORE_H_
