// Taking a person off an organisation: their membership ends at the membership service, their
// record is marked removed, they leave every group, and their member key is taken off the list
// at every node that carries it (a node that refuses keeps the removal pending, and the people
// view shows the person "removing" until it is carried). Removing an owner or an admin moves the
// organisation to its next key generation.
//
//   TAVRY_RETURN_IF_ERROR(RemoveFromRealm(person, dir, "acme", member_id));
//
// A tag at the home node is only its member's claim: it gives the removal a member key only when
// it names the invitation that the record, or the membership service, gives for that member. A
// tag naming somebody else's member id under its own invitation is ignored, so it cannot take
// its own key off the list in the place of the one being removed.
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REALM_REMOVAL_H_
#define TAVRY_ORGS_REALM_REMOVAL_H_

#include <string>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr char kRemoveYourself[] = "you cannot remove yourself; leave the plan instead";

// Removes the member `member` of `org`. Refusals before anything changes: the manager's,
// kRemoveYourself, the people document's, kOwnerOnlyText for an admin removing an owner or an
// admin. Then "ending the membership: %w", or the document edit's error (the service's change
// stands). A member id neither the document nor the list knows only ends the membership.
base::Result<void> RemoveFromRealm(reconcile::PersonContext& person, const std::string& dir,
                                   const std::string& org, const std::string& member);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_REMOVAL_H_
