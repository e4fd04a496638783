// The organisation lists a node keeps, each under its 32-byte list id: the organisation's chain
// of generations, the inboxes of its people, the owner envelopes left for owners and the sealed
// tags of members. Who may change what is checked before these calls (list_service.h); what is
// checked here is what keeps the store sound whoever writes:
// - a chain record is kept only when the chain up to it verifies, at its own generation right
//   after the last one kept; the same record again changes nothing, another at a kept
//   generation is refused, so no writer can wipe or fork a chain;
// - items of at most kMaxListItem bytes, at most kMaxInboxItems per inbox, and at most
//   kMaxTaken digests taken at once; chains of at most kMaxChainRecords records and
//   kMaxChainBytes bytes, so that the whole chain always fits one answer;
// - at most kMaxMembers members and kMaxBoxes open invitation boxes per list, and a people
//   document of at most kMaxDocBytes, so that a list always fits one answer;
// - the people document is replaced only by a writer that read its current revision;
// - a refused call stores nothing.
// With a data folder every accepted change is kept there before it is answered (list_store.h).
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_ORG_LISTS_H_
#define TAVRY_DEVNODE_ORG_LISTS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devnode/list_store.h"
#include "vsync/realm/realm_chain.h"

namespace tavry::devnode {

inline constexpr size_t kMaxListItem = 65536;
inline constexpr size_t kMaxInboxItems = 1024;
inline constexpr size_t kMaxTaken = 1024;
inline constexpr size_t kMaxChainRecords = 65536;
// Counted as each record's bytes and 8 more, its share of the answer around it.
inline constexpr size_t kMaxChainBytes = 8 * 1024 * 1024 - 4096;
inline constexpr size_t kMaxMembers = 16384;
inline constexpr size_t kMaxBoxes = 4096;
inline constexpr size_t kMaxDocBytes = 8 * 1024 * 1024 - 65536;
// Tags of all members together, so that "list-read" fits one answer.
inline constexpr size_t kMaxTagBytes = 8 * 1024 * 1024 - 65536 - kMaxMembers * 48;
inline constexpr char kInboxFullText[] = "the inbox is full";
inline constexpr char kDocMovedOnText[] = "the document moved on";
inline constexpr char kGenerationKeptText[] = "that generation is already kept";

class OrgLists {
 public:
  // Lists are kept under `data` when it is not empty; what is kept there is loaded, each chain
  // up to its first record that does not verify.
  static base::Result<std::unique_ptr<OrgLists>> Open(const std::string& data);

  // The chain's records in generation order, asked by the list id or by the organisation key
  // its links name; none when the node keeps none.
  std::vector<gob::Bytes> Chain(const ListKey& id) const;
  // Keeps the JSON of one record of the list's chain.
  base::Result<void> PutRecord(const ListKey& list, const gob::Bytes& json);
  // The key that manages the list now: the newest kept generation's list key, the list id
  // before any.
  ListKey Root(const ListKey& list) const;

  // Adds the item to the inbox at `address`; an item held already is no error.
  base::Result<void> Deliver(const ListKey& list, const ListKey& address, const gob::Bytes& item);
  struct Inbox {
    std::vector<gob::Bytes> items;  // in digest order
    gob::Bytes grant;               // the envelope left for the inbox's key, if any
  };
  Inbox Mine(const ListKey& list, const ListKey& address) const;
  // Removes the items with those SHA-256 digests; digests of items not held are no error.
  base::Result<void> Take(const ListKey& list, const ListKey& address,
                          const std::vector<gob::Bytes>& digests);
  // Leaves `envelope` for `subject`, over any left before; an empty one withdraws it.
  base::Result<void> Grant(const ListKey& list, const ListKey& subject, const gob::Bytes& envelope);
  // Replaces the tag of `subject`.
  base::Result<void> Retag(const ListKey& list, const ListKey& subject, const gob::Bytes& tag);
  std::optional<gob::Bytes> TagOf(const ListKey& list, const ListKey& subject) const;

  // Puts `member` on the list with its sealed tag, over the tag it had.
  base::Result<void> Join(const ListKey& list, const ListKey& member, const gob::Bytes& tag);
  struct Members {
    std::vector<gob::Bytes> keys;  // in key order
    std::vector<gob::Bytes> tags;  // beside the keys
  };
  Members Read(const ListKey& list) const;
  // Takes `member` off the list with the grant left for it; its marks stay with the key.
  base::Result<void> Remove(const ListKey& list, const ListKey& member);

  struct Doc {
    gob::Bytes sealed;  // empty: none held
    uint64_t rev = 0;
  };
  Doc DocOf(const ListKey& list) const;
  // Replaces the document read at revision `read`, answering the new revision; refused with
  // kDocMovedOnText when it is no longer the current one.
  base::Result<uint64_t> PutDoc(const ListKey& list, uint64_t read, const gob::Bytes& sealed);

  // Protecting a key also lets it manage again after an "unmanager".
  base::Result<void> Protect(const ListKey& list, const ListKey& member, bool on);
  base::Result<void> Unmanager(const ListKey& list, const ListKey& member);
  bool IsProtected(const ListKey& list, const ListKey& member) const;
  bool IsUnmanaged(const ListKey& list, const ListKey& member) const;

  // Opens the invitation box at `box` until `until` (Unix ms), over an earlier end.
  base::Result<void> OpenBox(const ListKey& list, const ListKey& box, int64_t until);
  // Closes the box, the items waiting in it with it.
  base::Result<void> CloseBox(const ListKey& list, const ListKey& box);
  std::optional<int64_t> BoxUntil(const ListKey& list, const ListKey& box) const;

  // Switches for tests, settable while the node runs: the next `n` document writes are refused
  // as though another writer had moved the document on, and every removal (every delivery) is
  // refused with `text` while it is not empty, and so is every chain record put. While `chain` is
  // set, every chain read answers its records whatever the list asked for, as a lying node would;
  // nothing kept changes.
  void RefuseDocPuts(uint64_t n) { refuse_doc_puts_ = n; }
  void RefuseRemoves(std::string text);
  void RefuseRecords(std::string text);
  void RefuseDeliveries(std::string text);
  void ServeChain(std::optional<std::vector<gob::Bytes>> chain);

 private:
  struct List {
    StoredList held;
    vsync::RealmChain chain;  // verified: one link per record of held.chain
    size_t chain_bytes = 0;
  };
  explicit OrgLists(ListStore store) : store_(std::move(store)) {}
  // The caller holds mu_.
  const List* FindLocked(const ListKey& id) const;
  // Keeps `bytes` for `subject` in the map `held` of the list, in the store's `file`.
  base::Result<void> Leave(const ListKey& list, const ListKey& subject, const gob::Bytes& bytes,
                           std::string_view what, KeyFile file,
                           std::map<ListKey, gob::Bytes> StoredList::*held);
  // Sets or clears the mark of `file` for `member` in `marks` of the list.
  base::Result<void> MarkLocked(KeyFile file, const ListKey& list, const ListKey& member, bool on,
                                std::set<ListKey> StoredList::*marks);
  const StoredList* HeldLocked(const ListKey& list) const;

  const ListStore store_;
  mutable std::mutex mu_;
  std::map<ListKey, List> lists_;      // guarded by mu_
  std::map<ListKey, ListKey> realms_;  // guarded by mu_: organisation key -> list id
  std::atomic<uint64_t> refuse_doc_puts_{0};
  std::string refuse_removes_;                           // guarded by mu_
  std::string refuse_deliveries_;                        // guarded by mu_
  std::string refuse_records_;                           // guarded by mu_
  std::optional<std::vector<gob::Bytes>> served_chain_;  // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_ORG_LISTS_H_
