// The membership upkeep of one identity folder, at most once every 3 hours unless forced: it
// settles the people of every organisation this person owns or administers, and fetches the
// grant waiting for each membership that is not an owner's once its tag stands at the home
// node, making the membership an admin's with a grant and a member's without.
//
//   UpkeepMemberships(person, dir, base::NowUnixMillis(), /*force=*/false);
//
// Thread safety: any thread; the last run per folder is kept under a lock never held across a
// network call.
#ifndef TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_
#define TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_

#include <cstdint>
#include <string>

#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr int64_t kMembershipUpkeepEvery = 10'800'000;  // 3 hours

// Whether it ran.
bool UpkeepMemberships(reconcile::PersonContext& person, const std::string& dir, int64_t now,
                       bool force);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_MEMBERSHIP_UPKEEP_H_
