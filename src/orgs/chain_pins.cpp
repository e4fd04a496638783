/*
 * One process-wide map behind a mutex serves every function here; storing a whole person set goes
 * through RememberPin, so loads obey its rule too.
 */
#include "orgs/chain_pins.h"

#include <algorithm>
#include <map>

#include "base/mutex.h"

namespace tavry::orgs {

namespace {

struct Pins {
  base::Mutex mu;
  std::map<vsync::PubKey, vsync::RealmChainPin> held ABSL_GUARDED_BY(mu);
};

Pins& ThePins() {
  static auto* pins = new Pins;  // lives for the process
  return *pins;
}

}  // namespace

void RememberPin(const vsync::PubKey& realm, const vsync::RealmChainPin& pin) {
  Pins& pins = ThePins();
  base::MutexLock lock(pins.mu);
  auto [it, added] = pins.held.try_emplace(realm, pin);
  // try_emplace leaves a held pin alone, so replacing is decided here: held at 4, a pin at 3 or 4
  // is dropped and one at 5 is taken.
  if (!added && it->second.gen < pin.gen) it->second = pin;
}

std::optional<vsync::RealmChainPin> PinOf(const vsync::PubKey& realm) {
  Pins& pins = ThePins();
  base::MutexLock lock(pins.mu);
  auto it = pins.held.find(realm);
  if (it == pins.held.end()) return std::nullopt;
  return it->second;
}

void RememberPins(const vsync::PersonSet& set) {
  for (const vsync::Membership& m : set.memberships) {
    // A longer key would make the copy below run past `realm`.
    if (!m.chain || m.realm_pub.size() != vsync::PubKey{}.size()) continue;
    vsync::PubKey realm;
    std::copy(m.realm_pub.begin(), m.realm_pub.end(), realm.begin());
    RememberPin(realm, *m.chain);
  }
}

void InstallChainPins(reconcile::PersonHooks& hooks) { hooks.remember_pins = RememberPins; }

}  // namespace tavry::orgs
