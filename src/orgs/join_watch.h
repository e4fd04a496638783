// The join watch: notices soon after an invitee joins on their own device (their tag, naming
// the invitation and a user, appears on the organisation's list) and settles the people at
// once. Per organisation it keeps, in memory only, the invitations still awaited and when the
// list was last looked at: every 30 s while an awaited invitation is younger than 24 hours,
// every 300 s after, never once none is awaited.
//
//   WatchRealmJoins(org);                            // an invitation was just made here
//   LookForRealmJoins(person, dir, NowUnixMillis()); // from each open vault's upkeep tick
//
// Thread safety: any thread. One process-wide lock guards both tables and is never held across
// a network call.
#ifndef TAVRY_ORGS_JOIN_WATCH_H_
#define TAVRY_ORGS_JOIN_WATCH_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr int64_t kJoinAwaitedFor = 7'776'000'000;  // 90 days
inline constexpr int64_t kJoinRecent = 86'400'000;         // 24 hours
inline constexpr int64_t kJoinLookRecent = 30'000;
inline constexpr int64_t kJoinLookOlder = 300'000;

// Arms the watch for `org` right after an invitation was made: the next look settles at once.
void WatchRealmJoins(const std::string& org);
// Replaces the invitations awaited in `org` by those `doc` records as not yet joined.
void NotePendingJoins(const std::string& org, int64_t now, const vsync::RealmDoc& doc);
// Whether `org`'s list is to be looked at `now`; a yes records the look.
bool RealmJoinDue(const std::string& org, int64_t now);
// The awaited invitation ids of `org`, and whether the watch is armed.
std::pair<std::set<std::string>, bool> RealmJoinsAwaited(const std::string& org);
// Looks for joins in every organisation this person owns or administers and settles those
// where one is seen.
void LookForRealmJoins(reconcile::PersonContext& person, const std::string& dir, int64_t now);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_JOIN_WATCH_H_
