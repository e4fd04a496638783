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
// - a refused call stores nothing.
// With a data folder every accepted change is kept there before it is answered (list_store.h).
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_ORG_LISTS_H_
#define TAVRY_DEVNODE_ORG_LISTS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
inline constexpr char kInboxFullText[] = "the inbox is full";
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
  // Leaves `envelope` for `subject`, over any left before.
  base::Result<void> Grant(const ListKey& list, const ListKey& subject, const gob::Bytes& envelope);
  // Replaces the tag of `subject`.
  base::Result<void> Retag(const ListKey& list, const ListKey& subject, const gob::Bytes& tag);
  std::optional<gob::Bytes> TagOf(const ListKey& list, const ListKey& subject) const;

 private:
  struct List {
    StoredList held;
    vsync::RealmChain chain;  // verified: one link per record of held.chain
    size_t chain_bytes = 0;
  };
  explicit OrgLists(ListStore store) : store_(std::move(store)) {}
  // The caller holds mu_.
  const List* FindLocked(const ListKey& id) const;
  using Save = base::Result<void> (ListStore::*)(const ListKey&, const ListKey&,
                                                 const gob::Bytes&) const;
  // Keeps `bytes` for `subject` in the map `held` of the list, `save` writing it to the store.
  base::Result<void> Leave(const ListKey& list, const ListKey& subject, const gob::Bytes& bytes,
                           std::string_view what, Save save,
                           std::map<ListKey, gob::Bytes> StoredList::*held);

  const ListStore store_;
  mutable std::mutex mu_;
  std::map<ListKey, List> lists_;      // guarded by mu_
  std::map<ListKey, ListKey> realms_;  // guarded by mu_: organisation key -> list id
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_ORG_LISTS_H_
