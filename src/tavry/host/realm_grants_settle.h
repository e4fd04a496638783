// The grant step of an organisation vault's upkeep: the reading or writing access the
// organisation gave its people in this vault (their records' grants in the people document) is
// applied here once per grant: the person is invited at the granted role, a member's role is
// set to it, or the person is taken out or their invitation withdrawn. Members at admin and
// above are left alone; such roles are set in the vault itself.
//
//   bool settled = SettleRealmGrants(vault, person, realm, doc.doc);
//
// Each grant applied is recorded by its time in the vault's organisation access ("granted"), so
// a grant is applied at most once per vault and only a newer one again.
//
// Thread safety: any thread while the vault is open; the upkeep runs one step per vault at a time.
#ifndef TAVRY_TAVRY_HOST_REALM_GRANTS_SETTLE_H_
#define TAVRY_TAVRY_HOST_REALM_GRANTS_SETTLE_H_

#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "membership/rights/records.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_vault_people.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

// The role word of the organisation's log lines: "read", "write", "no access" for none.
std::string GrantWord(const std::string& role);

// Whether everything due settled: the home document loaded, no grant failed and the record
// was written when it had to be. A grant not applicable yet does not count as a failure.
bool SettleRealmGrants(reconcile::Coordinator& vault,
                       const std::shared_ptr<reconcile::PersonContext>& person,
                       const VaultRealm& realm, const vsync::RealmDoc& doc);

// The vault-side work of one grant, deciding from `home` and changing `sent`: whether it needs
// no further work here (applied), or the error that keeps it due.
struct GrantStep {
  reconcile::Coordinator& vault;
  const std::shared_ptr<reconcile::PersonContext>& person;
  const VaultRealm& realm;
  const vsync::RealmDoc& doc;
  const std::map<std::string, std::string>& groups;  // the vault's admitted organisation groups
  std::map<std::string, RealmSent>& sent;

  base::Result<bool> GrantHere(const membership::rights::Membership& home, const std::string& role,
                               const vsync::RealmPerson& p);
  base::Result<bool> GrantBeforeJoining(const std::string& role, const vsync::RealmPerson& p);
  // Takes back the invitations of people the organisation removed before they ever synced.
  void CancelForWithdrawn();
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_GRANTS_SETTLE_H_
