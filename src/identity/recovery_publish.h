// Keeping this device's recovery data at the nodes current: after every publication of the
// person set, this device's part of each live phrase is stored again at each recovery node where
// the part's fingerprint moved since this process last stored it there, and while no phrase is
// live, a first-version blob is refreshed the same way. A node that refuses a put for any reason
// but an unclaimed slot, for a phrase whose writer moved on, is first moved to the new writer.
//
//   InstallRecovery(hooks, *person);   // at start, before any vault opens
//
// Thread safety: any thread; several publications may run at once (storing a part twice is
// harmless), and the book's lock is never held across a request.
#ifndef TAVRY_IDENTITY_RECOVERY_PUBLISH_H_
#define TAVRY_IDENTITY_RECOVERY_PUBLISH_H_

#include <string>
#include <vector>

#include "identity/recovery_node.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// Brings this device's recovery data at every node up to date; silent on every failure (they
// become log lines and the book's outcomes). Nothing when this device has no person-level key
// file yet (it is never made here), is missing from the set or is revoked.
void PublishRecovery(reconcile::PersonContext& person, const std::string& dir);

// This device's part of `phrase` at each of `nodes` whose stored fingerprint differs.
void PublishPhrase(reconcile::PersonContext& person, const std::vector<RecoveryNode>& nodes,
                   const vsync::PersonSet& set, const vsync::RecoveryPhrase& phrase,
                   const vsync::DeviceID& self);

// Makes the person's publications write the recovery parts.
void InstallRecovery(reconcile::PersonHooks& hooks, reconcile::PersonContext& person);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERY_PUBLISH_H_
