// Which bucket-admin public key is in force for a scope at a key generation. The sources are
// asked in order, and the first that speaks answers:
//   1. the scope's manifest, when it lists at least one verified record whose signer `stands`
//      lets speak as an owner (even when none is in force yet at that generation: then none);
//   2. for the home scope of a vault that bound its buckets, the key of the vault master from
//      the bound generation on (none on a device without the master, never falling through);
//   3. the scope keys' own admin key, 32 bytes, from their `bucket_admin_from` on.
// An empty answer names the bucket by its bare rendezvous.
//
//   std::vector<uint8_t> admin = BucketAdminNow(ring.get(), manifest_or_null, scope);
//
// Thread safety: pure functions over a ring and a document the caller holds.
#ifndef TAVRY_RECONCILE_BUCKETPEER_BUCKET_ADMIN_AT_H_
#define TAVRY_RECONCILE_BUCKETPEER_BUCKET_ADMIN_AT_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

// Whether the member who signed a record, with the signing key the manifest lists for them, may
// decide the bucket's admin key; empty: the manifest's own owner checks alone.
using OwnerCheck = std::function<bool(const std::string& by, std::span<const uint8_t> sign_pub)>;

// `ring` null: none. `manifest` null: the manifest could not be loaded.
std::vector<uint8_t> BucketAdminAt(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                   uint16_t gen, const vsync::ScopeID& scope,
                                   const OwnerCheck& stands = {});
// At the scope's current generation: the home generation for the vault's own id, else the
// scope keys' (none for a scope the ring does not hold).
std::vector<uint8_t> BucketAdminNow(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                    const vsync::ScopeID& scope, const OwnerCheck& stands = {});

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_BUCKET_ADMIN_AT_H_
