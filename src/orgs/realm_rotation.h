// Moving an organisation to its next key generation, as removals and role changes that take a
// manager's keys away ask for. Until the key chain's own rotation lands here, a request is only
// recorded, so that the people operations and their tests can rely on being asked at the right
// moments.
//
//   RotateRealmAfter(person, dir, "acme", "a removal");   // failures only logged
//
// Thread safety: any thread; the record of requests is guarded by a process-wide lock.
#ifndef TAVRY_ORGS_REALM_ROTATION_H_
#define TAVRY_ORGS_REALM_ROTATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

// Another owner's device won the race to the same generation: expected, never logged.
inline const base::Error ErrAnotherOwner =
    base::Error::New("another owner's device has moved the plan to that generation");

// Moves `org` to its next generation for the person of `dir`.
base::Result<void> RotateRealm(reconcile::PersonContext& person, const std::string& dir,
                               const std::string& org);

// RotateRealm after a change that took keys away (`after` names it in the log line); a failure
// is logged for the upkeep to try again, and another owner's move is expected and not logged.
void RotateRealmAfter(reconcile::PersonContext& person, const std::string& dir,
                      const std::string& org, std::string_view after);

// Every organisation RotateRealm was asked to move, in order, since the process began.
std::vector<std::string> RealmRotationsAsked();

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ROTATION_H_
