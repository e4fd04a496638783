#include "notedoc/props.h"

#include <absl/container/flat_hash_set.h>

#include "canvas/order_key.h"
#include "notedoc/note.h"
#include "notedoc/props_store.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewStr;
using frontmatter::Block;
using frontmatter::Entry;
using internal::StoredProp;

std::vector<Prop> PropsFrom(const Reader& r) {
  std::vector<Prop> out;
  absl::flat_hash_set<std::string> seen;
  for (StoredProp& s : internal::ReadStored(r)) {
    if (!s.entry.key.empty() && !seen.insert(s.entry.key).second) continue;
    out.push_back(Prop{std::move(s.id), std::move(s.entry)});
  }
  return out;
}

std::optional<Block> PropsBlock(const Reader& r) {
  if (!internal::HasProps(r)) return std::nullopt;
  std::vector<Entry> entries;
  for (Prop& p : PropsFrom(r)) entries.push_back(std::move(p.entry));
  return Block().WithEntries(std::move(entries));
}

namespace {

std::string HeadText(const Reader& r) { return Head(r).value_or(""); }

bool HeadIsNewer(const Reader& r, std::string_view head) {
  return internal::HasProps(r) && head != RStr(r, kRootObjId, "propsHead");
}

// The block a head text holds, read as the top of a note.
std::optional<Block> BlockOfHead(std::string_view head) {
  if (head.empty()) return std::nullopt;
  std::string text = std::string(head) + "\n";
  Block block = frontmatter::Split(text).block;
  if (!block.present()) return std::nullopt;
  return block;
}

// The most entries and list items together that a block keeps as entries of the document. Each
// costs the document a few kilobytes however short its line; a larger block is kept as the text of
// the head, from which it is read as any head is, and edited as text.
constexpr size_t kMaxStoredElements = 1000;

bool TooManyToStore(const std::vector<Entry>& entries) {
  size_t n = entries.size();
  for (const Entry& e : entries) {
    if (n > kMaxStoredElements) break;
    n += e.value.items.size();
  }
  return n > kMaxStoredElements;
}

// Whether a block read from text is kept as text: judged from its lines without making its
// entries, which on a large block would cost what keeping it as text saves. A block the bound
// overcounts is kept as text too, which reads the same.
bool TooManyToStore(const Block& block) { return block.ElementBound() > kMaxStoredElements; }

}  // namespace

std::optional<Block> FileBlock(const Reader& r) {
  std::string head = HeadText(r);
  if (internal::HasProps(r) && !HeadIsNewer(r, head)) return PropsBlock(r);
  return BlockOfHead(head);
}

std::string FileHead(const Reader& r) {
  std::string head = HeadText(r);
  if (!internal::HasProps(r) || HeadIsNewer(r, head)) return head;
  return PropsBlock(r)->Emit("");
}

namespace {

// What tells a change of the properties from a change of the head alone: the block's lines
// without the note's "id" entry.
std::string OwnSpelling(const Reader& r) {
  std::optional<Block> block = FileBlock(r);
  if (!block) return std::string("\0none", 5);
  return block->Without("id").Inner();
}

// The entry of `next` matched to a stored entry: the first unmatched one with the same key, or
// for a keyless line the first unmatched keyless one with the same lines.
std::vector<std::optional<size_t>> MatchEntries(const std::vector<Entry>& next,
                                                const std::vector<StoredProp>& stored) {
  using EntryKey = std::pair<std::string_view, std::string_view>;  // key, and lines when keyless
  auto key_of = [](const Entry& e) {
    return EntryKey(e.key, e.key.empty() ? std::string_view(e.raw) : std::string_view());
  };
  std::vector<EntryKey> wanted, have;
  for (const Entry& e : next) wanted.push_back(key_of(e));
  for (const StoredProp& s : stored) have.push_back(key_of(s.entry));
  return internal::MatchInOrder(wanted, have);
}

base::Result<bool> WriteProps(Doc& doc, const std::vector<Entry>& entries, bool present) {
  if (!present) {
    if (!internal::HasProps(doc)) return false;
    TAVRY_RETURN_IF_ERROR(doc.Delete(kRootObjId, MapProp("props")));
    return true;
  }
  TAVRY_ASSIGN_OR_RETURN(MapObjResult props, MapObj(doc, kRootObjId, "props", true));
  bool changed = !props.existed;
  std::vector<StoredProp> stored = internal::ReadStored(doc);
  std::vector<std::optional<size_t>> match = MatchEntries(entries, stored);
  std::vector<bool> kept(stored.size(), false);
  for (const std::optional<size_t>& m : match) {
    if (m) kept[*m] = true;
  }
  for (size_t j = 0; j < stored.size(); j++) {
    if (kept[j]) continue;
    TAVRY_RETURN_IF_ERROR(internal::DeleteEntry(doc, stored[j]));
    changed = true;
  }
  std::vector<std::optional<std::string>> stored_z(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    if (match[i]) stored_z[i] = stored[*match[i]].z;
  }
  std::vector<std::string> keys = internal::PlanKeys(stored_z);
  for (size_t i = 0; i < entries.size(); i++) {
    if (!match[i]) {
      TAVRY_RETURN_IF_ERROR(internal::PutEntry(doc, props.obj, NewID(), keys[i], entries[i]));
      changed = true;
      continue;
    }
    const StoredProp& s = stored[*match[i]];
    if (keys[i] != s.z) {
      doc.Put(s.obj, "z", NewStr(keys[i]));
      changed = true;
    }
    TAVRY_ASSIGN_OR_RETURN(bool updated, internal::UpdateEntry(doc, s, entries[i]));
    changed = changed || updated;
  }
  return changed;
}

// Brings the map up to date with a head that is newer than it, before a single-property edit.
base::Result<bool> Adopt(Doc& doc) {
  std::string head = HeadText(doc);
  bool has = internal::HasProps(doc);
  if ((has && !HeadIsNewer(doc, head)) || (!has && head.empty())) return false;
  std::optional<Block> block = BlockOfHead(head);
  return WriteProps(doc, block ? block->Entries() : std::vector<Entry>{}, true);
}

// Writes the head forms the map now produces and commits: "head" when the note's own spelling
// (`before`) is unchanged, else "props".
base::Result<bool> Finish(Doc& doc, bool changed, const std::string& before) {
  bool has = internal::HasProps(doc);
  std::string text = has ? PropsBlock(doc)->Emit("") : "";
  if (HeadText(doc) != text) {
    doc.Put(kRootObjId, "head", NewStr(text));
    changed = true;
  }
  if (has && RStr(doc, kRootObjId, "propsHead") != text) {
    doc.Put(kRootObjId, "propsHead", NewStr(text));
  } else if (!changed) {
    return false;
  }
  doc.Commit(OwnSpelling(doc) == before ? "head" : "props", CommitTime());
  return true;
}

// The head as text alone, without entries of the document, and commits when anything changed.
base::Result<bool> KeepHeadAsText(Doc& doc, const std::string& head) {
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, WriteProps(doc, {}, false));
  if (HeadText(doc) != head) {
    doc.Put(kRootObjId, "head", NewStr(head));
    changed = true;
  }
  if (!changed) return false;
  doc.Commit(OwnSpelling(doc) == before ? "head" : "props", CommitTime());
  return true;
}

// The head text of an edited block, spelled as a block made from entries is: no spacing flags, so
// that edits do not change the lines after the closing fence.
std::string HeadOf(const Block& edited) {
  std::optional<Block> plain = frontmatter::ParseInner(edited.Inner());
  return plain ? plain->Emit("") : edited.Emit("");
}

// The block of a head kept as text because it is too large to store as entries.
std::optional<Block> HeadKeptAsText(const Reader& r) {
  if (internal::HasProps(r)) return std::nullopt;
  std::optional<Block> block = BlockOfHead(HeadText(r));
  if (!block || !TooManyToStore(*block)) return std::nullopt;
  return block;
}

base::Result<bool> SetPropsNow(Doc& doc, const std::vector<Entry>& entries, bool present) {
  if (present && TooManyToStore(entries)) {
    return KeepHeadAsText(doc, Block().WithEntries(entries).Emit(""));
  }
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, WriteProps(doc, entries, present));
  return Finish(doc, changed, before);
}

base::Result<bool> SetFileHeadNow(Doc& doc, std::string_view head) {
  std::optional<Block> block = BlockOfHead(head);
  if (!block && !internal::HasProps(doc)) return SetHead(doc, head);
  if (block && TooManyToStore(*block)) return KeepHeadAsText(doc, std::string(head));
  return SetPropsNow(doc, block ? block->Entries() : std::vector<Entry>{}, block.has_value());
}

base::Result<bool> SetPropNow(Doc& doc, std::string_view key, const frontmatter::Value& value) {
  if (std::optional<Block> text = HeadKeptAsText(doc)) {
    Entry entry{.key = std::string(key), .value = value, .opaque = false, .raw = ""};
    return KeepHeadAsText(doc, HeadOf(text->Set(std::move(entry))));
  }
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, Adopt(doc));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult props, MapObj(doc, kRootObjId, "props", true));
  changed = changed || !props.existed;
  std::vector<StoredProp> stored = internal::ReadStored(doc);
  Entry entry{.key = std::string(key), .value = value, .opaque = false, .raw = ""};
  bool found = false;
  for (const StoredProp& s : stored) {
    if (s.entry.key != key) continue;
    TAVRY_ASSIGN_OR_RETURN(bool updated, internal::UpdateEntry(doc, s, entry));
    changed = changed || updated;
    found = true;
    break;
  }
  if (!found) {
    std::string z = canvas::Between(stored.empty() ? "" : stored.back().z, "");
    TAVRY_RETURN_IF_ERROR(internal::PutEntry(doc, props.obj, NewID(), z, entry));
    changed = true;
  }
  return Finish(doc, changed, before);
}

base::Result<bool> RemovePropNow(Doc& doc, std::string_view key) {
  if (std::optional<Block> text = HeadKeptAsText(doc)) {
    return KeepHeadAsText(doc, HeadOf(text->Without(key)));
  }
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, Adopt(doc));
  for (const StoredProp& s : internal::ReadStored(doc)) {
    if (s.entry.key != key) continue;
    TAVRY_RETURN_IF_ERROR(internal::DeleteEntry(doc, s));
    changed = true;
  }
  return Finish(doc, changed, before);
}

base::Result<bool> RenamePropNow(Doc& doc, std::string_view old_key, std::string_view new_key) {
  if (HeadKeptAsText(doc)) return ErrHeadTooLarge;
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, Adopt(doc));
  std::vector<StoredProp> stored = internal::ReadStored(doc);
  const StoredProp* target = nullptr;
  std::vector<const StoredProp*> duplicates;
  for (const StoredProp& s : stored) {
    if (s.entry.key == new_key) {
      return ErrPropNameTaken;
    }
    if (s.entry.key != old_key) continue;
    if (target == nullptr) {
      target = &s;
    } else {
      duplicates.push_back(&s);
    }
  }
  if (target == nullptr) return Finish(doc, changed, before);
  if (target->entry.opaque) {
    return base::Error::New("notedoc: this property is kept as written and cannot be renamed here");
  }
  Entry renamed = target->entry;
  renamed.key = std::string(new_key);
  renamed.raw.clear();
  TAVRY_RETURN_IF_ERROR(internal::UpdateEntry(doc, *target, renamed));
  for (const StoredProp* d : duplicates) TAVRY_RETURN_IF_ERROR(internal::DeleteEntry(doc, *d));
  return Finish(doc, true, before);
}

base::Result<bool> MovePropNow(Doc& doc, std::string_view key, std::string_view before_key) {
  if (HeadKeptAsText(doc)) return ErrHeadTooLarge;
  std::string before = OwnSpelling(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, Adopt(doc));
  std::vector<StoredProp> stored = internal::ReadStored(doc);
  std::vector<const StoredProp*> others;
  const StoredProp* moving = nullptr;
  for (const StoredProp& s : stored) {
    if (moving == nullptr && s.entry.key == key) {
      moving = &s;
    } else {
      others.push_back(&s);
    }
  }
  if (moving == nullptr) return Finish(doc, changed, before);
  std::string prev = others.empty() ? "" : others.back()->z;
  std::string next;
  for (size_t i = 0; i < others.size() && !before_key.empty(); i++) {
    if (others[i]->entry.key != before_key) continue;
    prev = i == 0 ? "" : others[i - 1]->z;
    next = others[i]->z;
    break;
  }
  internal::Reorder(doc, moving->obj, moving->z, prev, next, changed);
  return Finish(doc, changed, before);
}

}  // namespace

base::Result<bool> SetFileHead(Doc& doc, std::string_view head) {
  return Settle(doc, SetFileHeadNow(doc, head));
}

base::Result<bool> SetProps(Doc& doc, const std::vector<Entry>& entries, bool present) {
  return Settle(doc, SetPropsNow(doc, entries, present));
}

base::Result<bool> SetProp(Doc& doc, std::string_view key, const frontmatter::Value& value) {
  return Settle(doc, SetPropNow(doc, key, value));
}

base::Result<bool> RemoveProp(Doc& doc, std::string_view key) {
  return Settle(doc, RemovePropNow(doc, key));
}

base::Result<bool> RenameProp(Doc& doc, std::string_view old_key, std::string_view new_key) {
  if (old_key == new_key) return false;
  return Settle(doc, RenamePropNow(doc, old_key, new_key));
}

base::Result<bool> MoveProp(Doc& doc, std::string_view key, std::string_view before_key) {
  return Settle(doc, MovePropNow(doc, key, before_key));
}

}  // namespace tavry::notedoc
