// The keys an open vault arms its bucket clients with, read as they stand at the moment of use:
// the vault's current key ring, this device's signing key from its device file, and for each
// scope the admin key its stored membership document puts in force and whether this person
// founded it.
//
//   CloudBucketLinks links([&vault, &node_links] { return VaultArmingKeys(vault, &node_links); });
//
// Thread safety: any thread while the vault is open; the device file is read on every call, so
// that a device key written since is the one used.
#ifndef TAVRY_RECONCILE_BUCKETPEER_VAULT_ARMING_H_
#define TAVRY_RECONCILE_BUCKETPEER_VAULT_ARMING_H_

#include <functional>
#include <vector>

#include "nodelinks/node_links.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

// `vault` and `links` (may be null) outlive the keys' functions.
ArmingKeys VaultArmingKeys(Coordinator& vault, nodelinks::NodeLinks* links);
// The keys' `admin_now` alone, over `ring`, for a caller that signs nothing and so needs no
// device file; `vault` outlives it.
std::function<std::vector<uint8_t>(const vsync::ScopeID&)> AdminNowOf(Coordinator& vault,
                                                                      vsync::KeyringPtr ring);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_VAULT_ARMING_H_
