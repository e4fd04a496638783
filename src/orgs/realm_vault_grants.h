// Access to one of the organisation's vaults given from the organisation: reading or writing, or
// none, recorded in the person's record of the people document under the vault's register id.
// Every vault applies the grants that concern it at its organisation upkeep, so giving access
// needs no device that holds the vault.
//
//   TAVRY_RETURN_IF_ERROR(ValidGrants({{vault_hex, "writer"}}));
//   TAVRY_RETURN_IF_ERROR(SetRealmVaultAccess(person, dir, org, invite, vault_hex, "reader"));
//
// Roles above writer are never given this way; they are set in the vault itself.
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REALM_VAULT_GRANTS_H_
#define TAVRY_ORGS_REALM_VAULT_GRANTS_H_

#include <map>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::orgs {

inline constexpr char kGrantRoles[] =
    "access given from the plan is reading or writing; anything more is set in the vault";
inline constexpr char kPersonNotOnPlan[] = "that person is not on the plan";
inline constexpr char kVaultNotThePlans[] = "that vault is not one of the plan's";

// The first entry that fails: "%q is not a vault" for an id that is not 32 hexadecimal digits,
// kGrantRoles for a role other than "", "reader" and "writer".
base::Result<void> ValidGrants(const std::map<std::string, std::string>& grants);

// Gives the organisation's person `invite` `role` ("" for no access) in the register's vault
// `vault`; the same role again writes nothing. ValidGrants's errors, the manager's, the
// document's, kPersonNotOnPlan (also for a removed person) and kVaultNotThePlans (also for a
// struck or deleted vault), nothing written then.
base::Result<void> SetRealmVaultAccess(reconcile::PersonContext& person, const std::string& dir,
                                       const std::string& org, const std::string& invite,
                                       const std::string& vault, const std::string& role);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_VAULT_GRANTS_H_
