// The memberships' upkeep of one identity folder, at most once every 3 hours unless forced: for
// every live membership it runs the chain upkeep (realm_chain_upkeep.h) and stores the
// membership it returns when it changed, settles the people of every organisation this person
// owns or administers, and fetches the grant waiting for each membership that is not an owner's
// once its tag stands at the home node, making the membership an admin's with a grant and a
// member's without.
//
//   SettleMemberships(person, dir, base::NowUnixMillis());   // the organisation upkeep task
//   SettleMembershipsNow(person);                            // after this person joins a plan
//
// Thread safety: any thread. The last run and the force marks are kept under one process-wide
// lock never held across a network call; runs for one folder never overlap (each folder has a
// mutex of its own, held for the whole run).
#ifndef TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_
#define TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_

#include <cstdint>
#include <string>

#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr int64_t kMembershipUpkeepEvery = 10'800'000;  // 3 hours

// Makes the next run for `dir` (every folder when it is empty) run whenever it last ran.
void ForceMembershipUpkeep(const std::string& dir);

// Whether it ran: not for an empty folder, nor within 3 hours of the folder's last run unless a
// run was forced for it or for every folder (which clears both marks). A folder whose person
// keeps no root secret, or whose person set cannot be loaded, ends the run at once.
bool SettleMemberships(reconcile::PersonContext& person, const std::string& dir, int64_t now);

// A forced run for the person's identity folder, at once; an identity folder that cannot be found
// counts as empty.
void SettleMembershipsNow(reconcile::PersonContext& person);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_
