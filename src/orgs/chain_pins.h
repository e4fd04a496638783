// What this process has verified of each organisation's chain: one pin per organisation key (its
// 32-byte key), which only moves to a later generation. It is fed from the person set at every
// load (the memberships' pins, through the person hook InstallChainPins sets) and from every
// chain verified here, and read by every later check, so that no node can take this device back
// to an older or another chain.
//
//   InstallChainPins(hooks);                       // once, before any vault opens
//   RememberPin(realm, vsync::PinOf(chain));
//   std::optional<vsync::RealmChainPin> pin = PinOf(realm);
//
// The memory lives for the process and is never emptied.
//
// Thread safety: any thread; one lock, held only for the map's look-up or store.
#ifndef TAVRY_ORGS_CHAIN_PINS_H_
#define TAVRY_ORGS_CHAIN_PINS_H_

#include <optional>

#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_set.h"
#include "vsync/realm/realm_chain.h"

namespace tavry::orgs {

// Keeps `pin` for `realm` unless the pin held is at the same or a later generation: a different
// pin at the same generation never replaces the one held.
void RememberPin(const vsync::PubKey& realm, const vsync::RealmChainPin& pin);
// A copy of the pin held for `realm`.
std::optional<vsync::RealmChainPin> PinOf(const vsync::PubKey& realm);
// RememberPin of each membership's pin, in order, under its `realm_pub` when that is exactly 32
// bytes; ended memberships count too.
void RememberPins(const vsync::PersonSet& set);

// Sets the person hook that runs RememberPins at every load of the set.
void InstallChainPins(reconcile::PersonHooks& hooks);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_CHAIN_PINS_H_
