/*
 * Filters one loaded copy of the person set down to live owner or admin memberships that yield a
 * realm manager, then sorts them by name.
 */
#include "orgs/managed_realms.h"

#include <algorithm>

#include "identity/person_lock.h"
#include "orgs/realm_manager.h"

namespace tavry::orgs {

std::vector<ManagedRealm> ManagedRealms(reconcile::PersonContext& person, const std::string& dir) {
  std::vector<ManagedRealm> out;
  base::Result<vsync::PersonSet> set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return out;
  for (const vsync::Membership& m : set->memberships) {
    if (m.Ended() || (m.role != "owner" && m.role != "admin")) continue;
    if (!RealmManager::Of(person, dir, m.org).ok()) continue;
    out.push_back(ManagedRealm{m.org, m.hub, m.owner_name, m.role});
  }
  // Stable, so organisations with the same owner name keep their order in the person set.
  std::stable_sort(out.begin(), out.end(),
                   [](const ManagedRealm& a, const ManagedRealm& b) { return a.name < b.name; });
  return out;
}

}  // namespace tavry::orgs
