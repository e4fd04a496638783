// The organisation lists of a node started with --data, under "lists" in the data folder: one
// folder per list id (hex) holding
//
//   chain/<generation, 8 decimal digits>   the JSON of one chain record
//   inbox/<address hex>/<digest hex>       one sealed item
//   grant/<member key hex>                 the owner envelope left for that key
//   tag/<member key hex>                   the member's sealed tag: a member on the list
//   doc                                    the revision, 8 bytes big-endian, then the sealed
//                                          people document
//   protect/<member key hex>               empty: the key is protected
//   unmanager/<member key hex>             empty: the key no longer manages the list
//   box/<box key hex>                      an open invitation box: its end, 8 bytes big-endian
//
// Each file is written beside its place and renamed over it, so a node killed mid-write finds
// every file whole or absent. Nothing is synced: the node survives being killed, not the machine
// losing power.
#ifndef TAVRY_DEVNODE_LIST_STORE_H_
#define TAVRY_DEVNODE_LIST_STORE_H_

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "gob/bind.h"

namespace tavry::devnode {

using ListKey = std::array<uint8_t, 32>;

// One list as its folder holds it; the chain's records in generation order, up to the first
// generation missing.
struct StoredList {
  std::vector<gob::Bytes> chain;
  std::map<ListKey, std::map<ListKey, gob::Bytes>> inboxes;  // address -> digest -> item
  std::map<ListKey, gob::Bytes> grants;
  std::map<ListKey, gob::Bytes> tags;
  gob::Bytes doc;
  uint64_t doc_rev = 0;
  std::set<ListKey> protect;
  std::set<ListKey> unmanager;
  std::map<ListKey, int64_t> boxes;  // box key -> end, Unix ms
};

// The per-key files of a list besides its chain and inboxes.
enum class KeyFile { kGrant, kTag, kProtect, kUnmanager, kBox };

class ListStore {
 public:
  // Keeps nothing with an empty `data`.
  explicit ListStore(const std::string& data);

  // Every list kept; files whose names are not the store's own are left out.
  base::Result<std::map<ListKey, StoredList>> Load() const;
  base::Result<void> SaveRecord(const ListKey& list, uint32_t gen, const gob::Bytes& json) const;
  base::Result<void> SaveItem(const ListKey& list, const ListKey& address, const ListKey& digest,
                              const gob::Bytes& item) const;
  base::Result<void> RemoveItem(const ListKey& list, const ListKey& address,
                                const ListKey& digest) const;
  base::Result<void> SaveKeyed(KeyFile file, const ListKey& list, const ListKey& subject,
                               const gob::Bytes& bytes) const;
  // A file that is not there is no error.
  base::Result<void> RemoveKeyed(KeyFile file, const ListKey& list, const ListKey& subject) const;
  base::Result<void> SaveDoc(const ListKey& list, uint64_t rev, const gob::Bytes& doc) const;
  // What a box file holds for a box open until `until`.
  static gob::Bytes EndBytes(int64_t until);

 private:
  base::Result<void> Write(const std::string& path, const gob::Bytes& bytes) const;
  base::Result<void> RemoveFile(const std::string& path) const;
  std::string KeyedPath(KeyFile file, const ListKey& list, const ListKey& subject) const;
  std::string ListDir(const ListKey& list) const;

  std::string dir_;  // empty: memory only
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_LIST_STORE_H_
