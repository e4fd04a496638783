// The node's small services, on a fresh connection or on a stream to the node's own name: one
// request and its reply each.
//
//   'N' poke: every other device with a name on the rendezvous gets an 'n' on its link.
//   'A' announce, 'R' presence (the devices with a live name), 'L' lookup (those and the
//   announced ones), all but the asking device.
//   'P' push registration (push_registrations.h).
//   'V' recovery slots (recovery_slots.h).
//
// Thread safety: stateless beside the registry.
#ifndef TAVRY_DEVNODE_SERVICES_H_
#define TAVRY_DEVNODE_SERVICES_H_

#include "base/conn.h"
#include "base/result.h"
#include "devnode/push_registrations.h"
#include "devnode/recovery_slots.h"
#include "devnode/registry.h"

namespace tavry::devnode {

// Runs the exchange of the service `code` on `conn`, whose code byte was read already. Fails
// for a code it does not serve (nothing is written then) or with the connection's error.
base::Result<void> ServeService(Registry& registry, RecoverySlots& recovery,
                                PushRegistrations& pushes, char code, base::Conn& conn);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_SERVICES_H_
