// After this person changed an organisation (its groups, its people), the open vaults that
// organisation claims follow at once instead of at their next paced upkeep.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string id, orgs::ApplyRealmGroupOf(person, org, ...));
//   SettleVaultsOfRealm(svc, org);
//
// Thread safety: any thread; each vault's run is a background task of its coordinator, so a
// vault that closes meanwhile is simply skipped.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULTS_FOLLOW_H_
#define TAVRY_TAVRY_HOST_REALM_VAULTS_FOLLOW_H_

#include <string>

#include "tavry/host/vault_service.h"

namespace tavry {

// Starts, as one task per open vault claimed by organisation `org` (its id at the hub), a forced
// organisation upkeep of that vault; answers at once.
void SettleVaultsOfRealm(VaultService& svc, const std::string& org);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULTS_FOLLOW_H_
