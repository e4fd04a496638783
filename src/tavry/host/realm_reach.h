// Which of an invitation's vault grants this device can carry out: a grant takes effect when a
// device of a manager who may invite people into that vault brings the person in, so the page
// tells the inviter which vaults need a device elsewhere.
//
//   std::vector<std::string> elsewhere = Unreachable(grants, InvitableVaults(svc));
//
// Thread safety: any thread; the runtimes are a snapshot, each coordinator read under its
// runtime's lock.
#ifndef TAVRY_TAVRY_HOST_REALM_REACH_H_
#define TAVRY_TAVRY_HOST_REALM_REACH_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tavry/host/vault_service.h"

namespace tavry {

// The vault ids (32 lower-case hex digits) of the open vaults whose coordinator is open and in
// which this person may invite people.
std::set<std::string> InvitableVaults(VaultService& svc);

// The vaults of `grants` (vault id to role) given a role and not in `invitable`, sorted; empty,
// never none, when there is none.
std::vector<std::string> Unreachable(const std::map<std::string, std::string>& grants,
                                     const std::set<std::string>& invitable);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_REACH_H_
