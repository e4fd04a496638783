// The destroy keys of an organisation's vault entry, one per bucket in the order of its buckets:
// the organisation's own (owners only) and the managers' (anyone who opens the people document).
// A key is filled here ungranted; a device of the vault later grants it at the node.
//
//   bool changed = FillDestroyKeys(entry, realm);
//   changed = FillManagersKeys(doc.gen, entry, *doc_key) || changed;
//
// Thread safety: any thread. The public halves are remembered for the process behind a lock,
// keyed by a hash of the secret they come from.
#ifndef TAVRY_VSYNC_REALM_DESTROY_FILL_H_
#define TAVRY_VSYNC_REALM_DESTROY_FILL_H_

#include <cstdint>
#include <vector>

#include "base/crypto.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::vsync {

// Gives `entry` a "destroy" key per bucket derived from `realm`: a key whose public half still
// matches stays as it is (granted, certified); any other becomes a new ungranted one. Whether the
// list changed.
bool FillDestroyKeys(RealmVaultEntry& entry, const Realm& realm);

// Gives `entry` a "managers" key per bucket derived from `doc_key`, the people document's key of
// generation `gen`: a key of that generation, or one already granted, stays; any other becomes a
// new ungranted one of `gen`. Whether the list changed.
bool FillManagersKeys(uint32_t gen, RealmVaultEntry& entry, const base::Key32& doc_key);

// The public halves of DestroyKey of `realm` and of ManagersDestroyKey of `doc_key` for
// `bucket`. Each upkeep compares every register entry's keys, and deriving a public key costs a
// scalar multiplication, so they are worked out once per process.
PubKey DestroyPub(const Realm& realm, const Hash32& bucket);
PubKey ManagersPub(const base::Key32& doc_key, const Hash32& bucket);

// Whether `pub` is exactly `key`.
bool SamePub(const std::vector<uint8_t>& pub, const PubKey& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_DESTROY_FILL_H_
