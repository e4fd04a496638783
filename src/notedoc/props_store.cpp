#include "notedoc/props_store.h"

#include <algorithm>
#include <array>

#include "canvas/order_key.h"

namespace tavry::notedoc::internal {

using crdt::MapProp;
using crdt::NewStr;
using frontmatter::Entry;
using frontmatter::Kind;
using frontmatter::Value;

namespace {

constexpr std::array<std::string_view, 8> kKindNames = {"empty", "text",     "number", "bool",
                                                        "date",  "datetime", "link",   "list"};

Kind KindOf(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); i++) {
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  }
  return Kind::kText;
}

template <typename T>
void SortByOrderKey(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) {
    if (a.z != b.z) return a.z < b.z;
    return a.id < b.id;
  });
}

// Calls `visit(id, obj)` with the first object under each key of every copy of the map under
// `key` of `parent`; keys holding no object are skipped.
template <typename Visit>
void ForEachRecord(const Reader& r, ObjId parent, std::string_view key, Visit visit) {
  for (ObjId copy : MapObjs(r, parent, key)) {
    for (const std::string& id : r.Keys(copy)) {
      std::vector<ObjId> objs = MapObjs(r, copy, id);
      if (!objs.empty()) visit(id, objs.front());
    }
  }
}

std::vector<StoredItem> ReadItems(const Reader& r, ObjId entry) {
  std::vector<StoredItem> out;
  ForEachRecord(r, entry, "items", [&](const std::string& id, ObjId obj) {
    out.push_back(StoredItem{id, RStr(r, obj, "z"), obj,
                             Value{KindOf(RStr(r, obj, "t")), RStr(r, obj, "v"), {}}});
  });
  SortByOrderKey(out);
  return out;
}

// Whether raw lines from a stored entry read back as exactly that one entry: a keyless entry is
// one keyless line (blank or a comment), a keyed one is that key's lines and nothing else.
bool RawFits(const Entry& e) {
  if (e.raw.empty()) return true;
  if (e.key.empty() && e.raw.find('\n') != std::string::npos) return false;
  // A CR is a line break to many readers of the file, whatever this one makes of it.
  if (e.raw.find('\r') != std::string::npos) return false;
  std::optional<frontmatter::Block> block = frontmatter::ParseInner(e.raw);
  if (!block) return false;
  std::vector<Entry> read = block->Entries();
  return read.size() == 1 && read[0].key == e.key;
}

// The entry as it may be written into a file, or nullopt when nothing of it can be.
std::optional<Entry> Checked(Entry e) {
  if (!e.key.empty() && e.key != "id" && !frontmatter::KeyOK(e.key)) return std::nullopt;
  if (RawFits(e)) return e;
  if (e.key.empty() || e.opaque) return std::nullopt;
  e.raw.clear();
  return e;
}

}  // namespace

bool HasProps(const Reader& r) { return !MapObjs(r, kRootObjId, "props").empty(); }

std::vector<StoredProp> ReadStored(const Reader& r) {
  std::vector<StoredProp> out;
  ForEachRecord(r, kRootObjId, "props", [&](const std::string& id, ObjId obj) {
    Entry e{.key = RStr(r, obj, "k"), .value = {}, .opaque = false, .raw = RStr(r, obj, "raw")};
    std::string t = RStr(r, obj, "t");
    std::vector<StoredItem> items;
    if (t.empty()) {
      e.opaque = !e.key.empty();
    } else {
      e.value.kind = KindOf(t);
      if (e.value.kind == Kind::kList) {
        items = ReadItems(r, obj);
        for (const StoredItem& item : items) e.value.items.push_back(item.value);
      } else {
        e.value.text = RStr(r, obj, "v");
      }
    }
    std::optional<Entry> checked = Checked(std::move(e));
    if (!checked) return;
    out.push_back(StoredProp{id, RStr(r, obj, "z"), obj, std::move(*checked), std::move(items)});
  });
  SortByOrderKey(out);
  return out;
}

std::string KindField(const Entry& e) {
  if (e.opaque || e.key.empty()) return "";
  return std::string(frontmatter::KindName(e.value.kind));
}

std::string TextField(const Entry& e) {
  if (e.opaque || e.key.empty() || e.value.kind == Kind::kList) return "";
  return e.value.text;
}

std::string Reorder(Doc& doc, ObjId obj, const std::string& z, const std::string& prev,
                    const std::string& next, bool& changed) {
  if (z > prev && (next.empty() || z < next)) return z;
  std::string moved = canvas::Between(prev, next);
  doc.Put(obj, "z", NewStr(moved));
  changed = true;
  return moved;
}

namespace {

// The order key of the first stored element at or after `from` whose key lies above `prev`; ""
// (open) when there is none.
std::string NextKey(const std::vector<std::optional<std::string>>& stored, size_t from,
                    const std::string& prev) {
  for (size_t j = from; j < stored.size(); j++) {
    if (stored[j] && *stored[j] > prev) return *stored[j];
  }
  return "";
}

// `n` keys in increasing order strictly between `low` and `high` (empty: open), appended to
// `out`: the middle one is made first and each half the same way, so the recursion is as deep as
// the run's doubling count.
void Spread(const std::string& low, const std::string& high, size_t n,
            std::vector<std::string>& out) {
  if (n == 0) return;
  std::string mid = canvas::Between(low, high);
  Spread(low, mid, n / 2, out);
  out.push_back(mid);
  Spread(mid, high, n - n / 2 - 1, out);
}

}  // namespace

std::vector<std::string> PlanKeys(const std::vector<std::optional<std::string>>& stored) {
  std::vector<std::string> keys;
  keys.reserve(stored.size());
  std::string prev;
  for (size_t i = 0; i < stored.size();) {
    if (stored[i]) {
      const std::string& z = *stored[i];
      std::string next = NextKey(stored, i + 1, prev);
      keys.push_back(z > prev && (next.empty() || z < next) ? z : canvas::Between(prev, next));
      prev = keys.back();
      i++;
      continue;
    }
    size_t end = i;
    while (end < stored.size() && !stored[end]) end++;
    Spread(prev, NextKey(stored, end, prev), end - i, keys);
    prev = keys.back();
    i = end;
  }
  return keys;
}

namespace {

void PutItem(Doc& doc, ObjId obj, const std::string& z, const Value& v) {
  doc.Put(obj, "z", NewStr(z));
  doc.Put(obj, "t", NewStr(std::string(frontmatter::KindName(v.kind))));
  doc.Put(obj, "v", NewStr(v.text));
}

// The items of a stored entry made equal to `values`, keeping every item whose kind and text
// stay, re-keying only those out of order.
base::Result<bool> UpdateItems(Doc& doc, const StoredProp& stored,
                               const std::vector<Value>& values) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult items, MapObj(doc, stored.obj, "items", true));
  bool changed = !items.existed;
  using ItemKey = std::pair<frontmatter::Kind, std::string_view>;
  std::vector<ItemKey> wanted, have;
  for (const Value& v : values) wanted.emplace_back(v.kind, v.text);
  for (const StoredItem& item : stored.items) have.emplace_back(item.value.kind, item.value.text);
  std::vector<std::optional<size_t>> match = MatchInOrder(wanted, have);
  std::vector<bool> used(stored.items.size(), false);
  for (const std::optional<size_t>& m : match) {
    if (m) used[*m] = true;
  }
  for (size_t j = 0; j < stored.items.size(); j++) {
    if (used[j]) continue;
    // The item may sit in any copy of "items": take it out of each.
    for (ObjId copy : MapObjs(doc, stored.obj, "items")) {
      if (doc.GetAll(copy, MapProp(stored.items[j].id)).empty()) continue;
      TAVRY_RETURN_IF_ERROR(doc.Delete(copy, MapProp(stored.items[j].id)));
    }
    changed = true;
  }
  std::vector<std::optional<std::string>> stored_z(values.size());
  for (size_t i = 0; i < values.size(); i++) {
    if (match[i]) stored_z[i] = stored.items[*match[i]].z;
  }
  std::vector<std::string> keys = PlanKeys(stored_z);
  for (size_t i = 0; i < values.size(); i++) {
    if (!match[i]) {
      TAVRY_ASSIGN_OR_RETURN(ObjId obj, doc.PutObject(items.obj, NewID(), crdt::ObjType::kMap));
      PutItem(doc, obj, keys[i], values[i]);
      changed = true;
    } else if (keys[i] != *stored_z[i]) {
      doc.Put(stored.items[*match[i]].obj, "z", NewStr(keys[i]));
      changed = true;
    }
  }
  return changed;
}

bool HasItems(const Doc& doc, ObjId entry) {
  base::Result<crdt::ValueWithId> got = doc.Get(entry, MapProp("items"));
  return got.ok() && got->value.is_object;
}

}  // namespace

base::Result<void> PutEntry(Doc& doc, ObjId props, const std::string& id, const std::string& z,
                            const Entry& entry) {
  TAVRY_ASSIGN_OR_RETURN(ObjId obj, doc.PutObject(props, id, crdt::ObjType::kMap));
  doc.Put(obj, "z", NewStr(z));
  doc.Put(obj, "k", NewStr(entry.key));
  doc.Put(obj, "raw", NewStr(entry.raw));
  doc.Put(obj, "t", NewStr(KindField(entry)));
  doc.Put(obj, "v", NewStr(TextField(entry)));
  if (entry.value.kind == Kind::kList && !entry.opaque) {
    StoredProp fresh{id, z, obj, entry, {}};
    TAVRY_RETURN_IF_ERROR(UpdateItems(doc, fresh, entry.value.items));
  }
  return base::Ok();
}

base::Result<bool> UpdateEntry(Doc& doc, const StoredProp& stored, const Entry& next) {
  bool changed = false;
  const std::pair<const char*, std::pair<std::string, std::string>> fields[] = {
      {"k", {next.key, stored.entry.key}},
      {"raw", {next.raw, stored.entry.raw}},
      {"t", {KindField(next), KindField(stored.entry)}},
      {"v", {TextField(next), TextField(stored.entry)}},
  };
  for (const auto& [key, values] : fields) {
    if (values.first == values.second) continue;
    doc.Put(stored.obj, key, NewStr(values.first));
    changed = true;
  }
  if (next.value.kind != Kind::kList || next.opaque) {
    if (HasItems(doc, stored.obj)) {
      TAVRY_RETURN_IF_ERROR(doc.Delete(stored.obj, MapProp("items")));
      changed = true;
    }
    return changed;
  }
  TAVRY_ASSIGN_OR_RETURN(bool items_changed, UpdateItems(doc, stored, next.value.items));
  return changed || items_changed;
}

base::Result<void> DeleteEntry(Doc& doc, const StoredProp& stored) {
  for (ObjId props : MapObjs(doc, kRootObjId, "props")) {
    base::Result<crdt::ValueWithId> got = doc.Get(props, MapProp(stored.id));
    if (!got.ok() || !got->value.is_object) continue;
    TAVRY_RETURN_IF_ERROR(doc.Delete(props, MapProp(stored.id)));
  }
  return base::Ok();
}

}  // namespace tavry::notedoc::internal
