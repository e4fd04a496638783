// Changing a person's role in an organisation, owners only: at the membership service first,
// then in the people document, where the owners' part forgets which generation was last handed
// to the person and the admins are settled again. Taking a role away (owner to admin or member,
// admin to member) moves the organisation to its next key generation; every owner is handed the
// current generation afterwards.
//
//   TAVRY_RETURN_IF_ERROR(SetRealmRole(person, dir, "acme", invite, "admin"));
//
// The service is addressed by the member id the record holds, which the people settling takes
// only from tags the service bears out, never by one a tag merely claims.
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REALM_ROLES_H_
#define TAVRY_ORGS_REALM_ROLES_H_

#include <string>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr char kOwnRole[] = "you cannot change your own role; another owner has to";
inline constexpr char kServiceNeverOwner[] = "a service is never an owner of a plan";
inline constexpr char kNotJoinedYet[] =
    "that person has not joined the plan yet; their role can be changed once they have";

// Gives the person of invitation `invite` `role`. Refusals before anything changes: the
// manager's, kOwnerOnlyText for an admin, "no such role %q", kOwnRole, the document's,
// kPersonNotOnPlan, kServiceNeverOwner, kNotJoinedYet. A removed person, or one who has the role
// already, succeeds with nothing asked. Then "changing the role at the plan's service: %w", or
// the document edit's error (the service's change stands).
base::Result<void> SetRealmRole(reconcile::PersonContext& person, const std::string& dir,
                                const std::string& org, const std::string& invite,
                                const std::string& role);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ROLES_H_
