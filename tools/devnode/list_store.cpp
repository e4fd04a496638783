/*
 * Maps organisation lists to files and back. Load walks the list folders and builds a StoredList
 * from each, while the save and remove methods build one path and go through Write or RemoveFile.
 * Those two do nothing when the store has no folder, which is how a memory-only node runs the same
 * code. The folder names and byte layouts used for saving must match those LoadList reads.
 */
#include "devnode/list_store.h"

#include <cstdio>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::devnode {

namespace {

// A key only for 64 characters of hex that decode to 32 bytes; other names give nothing, which
// lets the loaders step over foreign files.
std::optional<ListKey> KeyNamed(std::string_view name) {
  if (name.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(name);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  ListKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Pads to eight digits, so generation 7 is "00000007". The largest 32-bit value takes ten digits,
// which still fits the buffer.
std::string GenName(uint32_t gen) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", gen);
  return name;
}

gob::Bytes AsBytes(const std::string& text) { return gob::Bytes(text.begin(), text.end()); }

// These names are the format on disk, and LoadList spells them out itself: a change here alone
// would hide saved files from the next start.
const char* FolderOf(KeyFile file) {
  switch (file) {
    case KeyFile::kGrant:
      return "grant";
    case KeyFile::kTag:
      return "tag";
    case KeyFile::kProtect:
      return "protect";
    case KeyFile::kUnmanager:
      return "unmanager";
    case KeyFile::kBox:
      return "box";
  }
  return "";
}

// Fills from the last byte backwards, so 258 becomes six zero bytes, then 1 and 2.
gob::Bytes BigEndian(uint64_t value) {
  gob::Bytes out(8);
  for (int i = 7; i >= 0; --i, value >>= 8) out[size_t(i)] = uint8_t(value);
  return out;
}

// Reads at most the first 8 bytes, so a document file can be passed whole. Fewer bytes give a
// smaller number: 1 and 2 alone read as 258.
uint64_t ReadBigEndian(const gob::Bytes& bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8 && i < bytes.size(); ++i) value = value << 8 | bytes[i];
  return value;
}

// For the marks, where a file's presence is the whole message and its content is dropped.
std::set<ListKey> KeysOf(const std::map<ListKey, gob::Bytes>& files) {
  std::set<ListKey> keys;
  for (const auto& [key, bytes] : files) keys.insert(key);
  return keys;
}

// The files of `dir` named by a key, read whole; a folder that is missing holds none.
std::map<ListKey, gob::Bytes> KeyedFiles(const std::string& dir) {
  std::map<ListKey, gob::Bytes> out;
  base::Result<std::vector<std::string>> names = base::ReadDirNames(dir);
  if (!names.ok()) return out;
  for (const std::string& name : *names) {
    std::optional<ListKey> key = KeyNamed(name);
    if (!key) continue;
    base::Result<std::string> bytes = base::ReadFile(dir + "/" + name);
    // A file that cannot be read is left out and does not fail the load.
    if (bytes.ok()) out[*key] = AsBytes(*bytes);
  }
  return out;
}

StoredList LoadList(const std::string& dir) {
  StoredList list;
  // Counts up from 0 and stops at the first file it cannot read, so a record's index in the chain
  // is its generation. With 0, 1 and 3 on disk, 3 is not loaded.
  for (uint32_t gen = 0;; ++gen) {
    base::Result<std::string> record = base::ReadFile(dir + "/chain/" + GenName(gen));
    if (!record.ok()) break;
    list.chain.push_back(AsBytes(*record));
  }
  base::Result<std::vector<std::string>> boxes = base::ReadDirNames(dir + "/inbox");
  if (boxes.ok()) {
    for (const std::string& name : *boxes) {
      std::optional<ListKey> address = KeyNamed(name);
      if (!address) continue;
      std::map<ListKey, gob::Bytes> items = KeyedFiles(dir + "/inbox/" + name);
      // Removing an item deletes its file but not the folder, so an emptied inbox is found here
      // and not listed.
      if (!items.empty()) list.inboxes[*address] = std::move(items);
    }
  }
  list.grants = KeyedFiles(dir + "/grant");
  list.tags = KeyedFiles(dir + "/tag");
  list.protect = KeysOf(KeyedFiles(dir + "/protect"));
  list.unmanager = KeysOf(KeyedFiles(dir + "/unmanager"));
  for (const auto& [box, until] : KeyedFiles(dir + "/box")) {
    list.boxes[box] = int64_t(ReadBigEndian(until));
  }
  // A document file shorter than its revision is not one this node wrote: none is held.
  if (base::Result<std::string> doc = base::ReadFile(dir + "/doc"); doc.ok() && doc->size() > 8) {
    gob::Bytes bytes = AsBytes(*doc);
    // The first 8 bytes are the revision; the sealed document starts at byte 8.
    list.doc_rev = ReadBigEndian(bytes);
    list.doc.assign(bytes.begin() + 8, bytes.end());
  }
  return list;
}

}  // namespace

// An empty folder name stands for memory only, and each access to the disk tests for it first.
ListStore::ListStore(const std::string& data) : dir_(data.empty() ? "" : data + "/lists") {}

std::string ListStore::ListDir(const ListKey& list) const { return dir_ + "/" + base::Hex(list); }

base::Result<std::map<ListKey, StoredList>> ListStore::Load() const {
  std::map<ListKey, StoredList> lists;
  if (dir_.empty()) return lists;
  // Made before it is listed, so a first start finds an empty folder instead of an error.
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(dir_));
  for (const std::string& name : names) {
    std::optional<ListKey> list = KeyNamed(name);
    if (list) lists[*list] = LoadList(dir_ + "/" + name);
  }
  return lists;
}

// Reports success without a folder, so callers need not know whether anything is kept.
base::Result<void> ListStore::Write(const std::string& path, const gob::Bytes& bytes) const {
  if (dir_.empty()) return base::Ok();
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return atomicfile::WriteFileUnsynced(path, data, 0600);
}

base::Result<void> ListStore::SaveRecord(const ListKey& list, uint32_t gen,
                                         const gob::Bytes& json) const {
  return Write(ListDir(list) + "/chain/" + GenName(gen), json);
}

base::Result<void> ListStore::SaveItem(const ListKey& list, const ListKey& address,
                                       const ListKey& digest, const gob::Bytes& item) const {
  return Write(ListDir(list) + "/inbox/" + base::Hex(address) + "/" + base::Hex(digest), item);
}

base::Result<void> ListStore::RemoveFile(const std::string& path) const {
  if (dir_.empty()) return base::Ok();
  base::Result<void> removed = base::Remove(path);
  // A file already gone counts as removed, so removing twice succeeds; other errors are passed on.
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

base::Result<void> ListStore::RemoveItem(const ListKey& list, const ListKey& address,
                                         const ListKey& digest) const {
  return RemoveFile(ListDir(list) + "/inbox/" + base::Hex(address) + "/" + base::Hex(digest));
}

std::string ListStore::KeyedPath(KeyFile file, const ListKey& list, const ListKey& subject) const {
  return ListDir(list) + "/" + FolderOf(file) + "/" + base::Hex(subject);
}

base::Result<void> ListStore::SaveKeyed(KeyFile file, const ListKey& list, const ListKey& subject,
                                        const gob::Bytes& bytes) const {
  return Write(KeyedPath(file, list, subject), bytes);
}

base::Result<void> ListStore::RemoveKeyed(KeyFile file, const ListKey& list,
                                          const ListKey& subject) const {
  return RemoveFile(KeyedPath(file, list, subject));
}

// Revision and document share one file, so a single replacement moves both and neither can be
// found without the other.
base::Result<void> ListStore::SaveDoc(const ListKey& list, uint64_t rev,
                                      const gob::Bytes& doc) const {
  gob::Bytes bytes = BigEndian(rev);
  bytes.insert(bytes.end(), doc.begin(), doc.end());
  return Write(ListDir(list) + "/doc", bytes);
}

// The cast keeps the bits of a negative end, and LoadList's cast back restores it.
gob::Bytes ListStore::EndBytes(int64_t until) { return BigEndian(uint64_t(until)); }

}  // namespace tavry::devnode
