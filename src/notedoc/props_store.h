// How property entries are read from and written to the "props" map; shared by the property
// operations only.
#ifndef TAVRY_NOTEDOC_PROPS_STORE_H_
#define TAVRY_NOTEDOC_PROPS_STORE_H_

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

}  // namespace tavry::notedoc::internal

#endif  // TAVRY_NOTEDOC_PROPS_STORE_H_
