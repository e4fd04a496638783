/*
 * Runs the periodic upkeep of one identity folder. Due decides whether a run may start and hands
 * out the folder's mutex; SettleMemberships then walks the live memberships, where SettleOne
 * brings chain and people up to date before TakeGrant may change the role. A newly granted admin
 * role therefore reaches SettleRealmPeople only with a later run. A failure in one membership is
 * logged and does not stop the others.
 */
#include "orgs/membership_upkeep.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/log.h"
#include "identity/person_lock.h"
#include "orgs/front_entries.h"
#include "orgs/joining.h"
#include "orgs/member_tag.h"
#include "orgs/person_cache.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_chain_upkeep.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

namespace {

// The pace of the runs, per folder.
struct Pace {
  std::map<std::string, int64_t> last_runs;
  std::set<std::string> forced;  // "" stands for every folder
  std::map<std::string, std::shared_ptr<std::mutex>> running;
};

std::mutex pace_mu;
Pace* pace = new Pace;  // guarded by pace_mu

// The folder's own mutex when a run is due now; null otherwise.
std::shared_ptr<std::mutex> Due(const std::string& dir, int64_t now) {
  std::lock_guard lock(pace_mu);
  const bool forced = pace->forced.contains(dir) || pace->forced.contains("");
  auto last = pace->last_runs.find(dir);
  // After a run at 1,000,000 the folder is due again from 11,800,000 on, that value included; a
  // folder with no entry is due at once.
  if (!forced && last != pace->last_runs.end() && now - last->second < kMembershipUpkeepEvery) {
    return nullptr;
  }
  pace->forced.erase(dir);
  pace->forced.erase("");
  // Stamped before the run starts, so an unforced caller arriving meanwhile gets null instead of
  // waiting, and a run that ends early still counts as the last one.
  pace->last_runs[dir] = now;
  // The entry is never erased, so a forced caller that arrives during a run gets the same mutex
  // and waits for that run.
  std::shared_ptr<std::mutex>& mu = pace->running[dir];
  if (mu == nullptr) mu = std::make_shared<std::mutex>();
  return mu;
}

// Must not be given an owner's membership: when the stored grant differs from the fetched one, the
// role is rewritten to "admin" or "member", whatever it was before.
void TakeGrant(reconcile::PersonContext& person, const std::string& dir, vsync::Membership m) {
  std::optional<base::Key32> root = RootSecret(dir);
  if (!root) return;
  base::Result<std::optional<vsync::RealmGrant>> grant = FetchGrant(*root, m);
  if (!grant.ok()) {
    base::Logf("[sync] realm: {}'s plan: {}", m.owner_name, grant.error().Text());
    return;
  }
  // An equal grant, or none on both sides, returns without a save, so `updated_at` moves only with
  // a real change.
  if (*grant == m.grant) return;
  m.grant = std::move(*grant);
  m.role = m.grant ? "admin" : "member";
  m.updated_at = reconcile::StampAfter(m.updated_at);
  if (base::Result<void> put = PutMembership(person, dir, std::move(m)); !put.ok()) {
    base::Logf("[sync] realm: keeping a plan's grant: {}", put.error().Text());
  }
}

// One membership's upkeep; the membership as it stands afterwards.
vsync::Membership SettleOne(reconcile::PersonContext& person, const std::string& dir,
                            const vsync::Membership& m) {
  vsync::Membership now = SettleRealmChain(person, dir, m);
  if (!(now == m)) {
    // When the save fails, this run still goes on with the changed membership.
    if (base::Result<void> put = PutMembership(person, dir, now); !put.ok()) {
      base::Logf("[sync] membership: keeping it: {}", put.error().Text());
    }
  }
  if (!now.Ended() && !now.credential.empty() && (now.role == "owner" || now.role == "admin")) {
    if (base::Result<void> settled = SettleRealmPeople(person, dir, now); !settled.ok()) {
      base::Logf("[sync] realm: {}'s plan: {}", now.owner_name, settled.error().Text());
    }
  }
  return now;
}

}  // namespace

void ForceMembershipUpkeep(const std::string& dir) {
  std::lock_guard lock(pace_mu);
  pace->forced.insert(dir);
}

bool SettleMemberships(reconcile::PersonContext& person, const std::string& dir, int64_t now) {
  if (dir.empty()) return false;
  std::shared_ptr<std::mutex> mu = Due(dir, now);
  if (mu == nullptr) return false;
  // Due has released `pace_mu` by now, so waiting here for another run of this folder holds up no
  // other folder.
  std::lock_guard run(*mu);
  if (!RootSecret(dir)) return true;
  // A copy of the set, so the saves made inside the loop do not disturb the iteration.
  base::Result<vsync::PersonSet> set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return true;
  for (const vsync::Membership& m : set->memberships) {
    if (m.Ended()) continue;
    const vsync::Membership settled = SettleOne(person, dir, m);
    if (settled.role != "owner" && TaggedAtHome(settled)) TakeGrant(person, dir, settled);
  }
  return true;
}

void SettleMembershipsNow(reconcile::PersonContext& person) {
  const std::string dir = PersonDir(person);
  // Also keeps an empty `dir` from reaching ForceMembershipUpkeep, where it would mark every
  // folder.
  if (dir.empty()) return;
  // Without the mark, a call within 3 hours of the last run would do nothing.
  ForceMembershipUpkeep(dir);
  (void)SettleMemberships(person, dir, base::NowUnixMillis());
}

}  // namespace tavry::orgs
