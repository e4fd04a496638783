// What a member tells the organisation's list about itself (ListTag), as JSON in an anonymous
// sealed box to the organisation's list-tag key (Realm::TagKey). Members seal their own tags;
// owners open them with the realm, managers with the pair of their grant's tag key.
//
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealListTag(membership.tag_key, tag));
//   TAVRY_ASSIGN_OR_RETURN(ListTag t, OpenListTag(realm, sealed));
//
// A tag names no kind: opening under the pair is its only check. Its `box`, `claim` and `user`
// are the member's word until they are matched against the person's own list records.
//
// Thread safety: plain values and pure functions (sealing draws fresh random keys).
#ifndef TAVRY_VSYNC_REALM_LIST_TAG_H_
#define TAVRY_VSYNC_REALM_LIST_TAG_H_

#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync {

// Every failure to open a list tag.
inline const base::Error ErrNotListTag = base::Error::New("vsync: not a list tag of this realm");

struct ListTag {
  std::string invite;          // "invite": the member's invitation id
  std::string member;          // "member": the member id at the hub
  std::vector<NodeRef> nodes;  // "nodes", skipped when empty: where the member syncs
  PubKey box{};                // "box": the member box public key
  PubKey claim{};              // "claim": the public half of the administrator claim key
  std::string user;            // "user", skipped when empty: the id in the identity space

  friend bool operator==(const ListTag&, const ListTag&) = default;
};

// `tag` sealed to the list-tag public key `to`; a JSON writer failure is returned unchanged.
base::Result<std::vector<uint8_t>> SealListTag(const PubKey& to, const ListTag& tag);
// ErrNotListTag when the box does not open with the pair or its JSON does not read.
base::Result<ListTag> OpenListTagWith(base::ByteSpan sealed, const base::X25519Pair& pair);
// OpenListTagWith the realm's TagKey pair.
base::Result<ListTag> OpenListTag(const Realm& realm, base::ByteSpan sealed);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_LIST_TAG_H_
