#include "devnode/list_store.h"

#include <cstdio>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::devnode {

namespace {

std::optional<ListKey> KeyNamed(std::string_view name) {
  if (name.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::FromHex(name);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  ListKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string GenName(uint32_t gen) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", gen);
  return name;
}

gob::Bytes AsBytes(const std::string& text) { return gob::Bytes(text.begin(), text.end()); }

// The files of `dir` named by a key, read whole; a folder that is missing holds none.
std::map<ListKey, gob::Bytes> KeyedFiles(const std::string& dir) {
  std::map<ListKey, gob::Bytes> out;
  base::Result<std::vector<std::string>> names = base::ReadDirNames(dir);
  if (!names.ok()) return out;
  for (const std::string& name : *names) {
    std::optional<ListKey> key = KeyNamed(name);
    if (!key) continue;
    base::Result<std::string> bytes = base::ReadFile(dir + "/" + name);
    if (bytes.ok()) out[*key] = AsBytes(*bytes);
  }
  return out;
}

StoredList LoadList(const std::string& dir) {
  StoredList list;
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
      if (!items.empty()) list.inboxes[*address] = std::move(items);
    }
  }
  list.grants = KeyedFiles(dir + "/grant");
  list.tags = KeyedFiles(dir + "/tag");
  return list;
}

}  // namespace

ListStore::ListStore(const std::string& data) : dir_(data.empty() ? "" : data + "/lists") {}

std::string ListStore::ListDir(const ListKey& list) const { return dir_ + "/" + base::Hex(list); }

base::Result<std::map<ListKey, StoredList>> ListStore::Load() const {
  std::map<ListKey, StoredList> lists;
  if (dir_.empty()) return lists;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(dir_));
  for (const std::string& name : names) {
    std::optional<ListKey> list = KeyNamed(name);
    if (list) lists[*list] = LoadList(dir_ + "/" + name);
  }
  return lists;
}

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

base::Result<void> ListStore::RemoveItem(const ListKey& list, const ListKey& address,
                                         const ListKey& digest) const {
  if (dir_.empty()) return base::Ok();
  base::Result<void> removed =
      base::Remove(ListDir(list) + "/inbox/" + base::Hex(address) + "/" + base::Hex(digest));
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) return removed;
  return base::Ok();
}

base::Result<void> ListStore::SaveGrant(const ListKey& list, const ListKey& subject,
                                        const gob::Bytes& envelope) const {
  return Write(ListDir(list) + "/grant/" + base::Hex(subject), envelope);
}

base::Result<void> ListStore::SaveTag(const ListKey& list, const ListKey& subject,
                                      const gob::Bytes& tag) const {
  return Write(ListDir(list) + "/tag/" + base::Hex(subject), tag);
}

}  // namespace tavry::devnode
