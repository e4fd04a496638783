#include "orgs/membership_upkeep.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "identity/person_lock.h"
#include "orgs/joining.h"
#include "orgs/member_tag.h"
#include "orgs/person_cache.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

namespace {

std::mutex mu;
std::map<std::string, int64_t>* last_runs = new std::map<std::string, int64_t>;  // guarded by mu

bool Due(const std::string& dir, int64_t now, bool force) {
  std::lock_guard lock(mu);
  auto last = last_runs->find(dir);
  if (!force && last != last_runs->end() && now - last->second < kMembershipUpkeepEvery) {
    return false;
  }
  (*last_runs)[dir] = now;
  return true;
}

void TakeGrant(reconcile::PersonContext& person, const std::string& dir, vsync::Membership m) {
  std::optional<base::Key32> root = RootSecret(dir);
  if (!root) return;
  base::Result<std::optional<vsync::RealmGrant>> grant = FetchGrant(*root, m);
  if (!grant.ok()) {
    base::Logf("[sync] realm: {}'s plan: {}", m.owner_name, grant.error().Text());
    return;
  }
  if (*grant == m.grant) return;
  m.grant = std::move(*grant);
  m.role = m.grant ? "admin" : "member";
  m.updated_at = reconcile::StampAfter(m.updated_at);
  if (base::Result<void> put = PutMembership(person, dir, std::move(m)); !put.ok()) {
    base::Logf("[sync] realm: keeping a plan's grant: {}", put.error().Text());
  }
}

}  // namespace

bool UpkeepMemberships(reconcile::PersonContext& person, const std::string& dir, int64_t now,
                       bool force) {
  if (dir.empty() || !Due(dir, now, force)) return false;
  base::Result<vsync::PersonSet> set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return true;
  for (const vsync::Membership& m : set->memberships) {
    if (m.Ended()) continue;
    if (!m.credential.empty() && (m.role == "owner" || m.role == "admin")) {
      if (base::Result<void> settled = SettleRealmPeople(person, dir, m); !settled.ok()) {
        base::Logf("[sync] realm: {}'s plan: {}", m.owner_name, settled.error().Text());
      }
    }
    if (m.role != "owner" && TaggedAtHome(m)) TakeGrant(person, dir, m);
  }
  return true;
}

}  // namespace tavry::orgs
