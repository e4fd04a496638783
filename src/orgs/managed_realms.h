// The organisations this person manages, as the front end lists them: every current membership
// as owner or admin whose manager can be made now.
//
//   for (const ManagedRealm& r : ManagedRealms(person, dir)) ...
//
// Thread safety: any thread; the person set is read under the person lock.
#ifndef TAVRY_ORGS_MANAGED_REALMS_H_
#define TAVRY_ORGS_MANAGED_REALMS_H_

#include <string>
#include <vector>

#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

// JSON, in this order: "customer", "hub", "name" (the owner's name), "role".
struct ManagedRealm {
  std::string customer, hub, name, role;
  friend bool operator==(const ManagedRealm&, const ManagedRealm&) = default;
};

// By name in byte order; empty when the person set cannot be read.
std::vector<ManagedRealm> ManagedRealms(reconcile::PersonContext& person, const std::string& dir);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_MANAGED_REALMS_H_
