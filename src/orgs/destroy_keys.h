// The keys a manager of an organisation deletes a registered vault's buckets with, without the
// vault: per bucket, the organisation's destroy key (owners) or the managers' key of the people
// document's generation, each only once a device of the vault has granted it at the node.
//
//   bool deletable = CanDestroy(doc.gen, manager, entry);
//   if (auto keys = DestroyKeysFor(doc.gen, manager, entry)) ...   // every bucket covered
//
// Thread safety: any thread; pure but for the process's remembered public keys.
#ifndef TAVRY_ORGS_DESTROY_KEYS_H_
#define TAVRY_ORGS_DESTROY_KEYS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "orgs/realm_manager.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// The key one bucket is deleted with, and the certificate its admin key gave it.
struct RealmBucketKey {
  vsync::RendezvousKey key;
  std::vector<uint8_t> cert;
};

// A granted key for every bucket of `entry` that `manager` can derive, the document being at
// generation `gen`; none when any bucket lacks one, or the entry has no node or no buckets.
std::optional<std::map<vsync::Hash32, RealmBucketKey>> DestroyKeysFor(
    uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry);

// Whether DestroyKeysFor would give keys, without deriving their private halves.
bool CanDestroy(uint32_t gen, const RealmManager& manager, const vsync::RealmVaultEntry& entry);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DESTROY_KEYS_H_
