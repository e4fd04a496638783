/*
 * Checks a grant's form, then records it in the person's entry of the people document through one
 * EditDoc call. The form check runs before the manager is opened, so a malformed id or role never
 * reaches the document. The edit callback reports a refusal through a captured variable, since its
 * bool result only says whether to write.
 */
#include "orgs/realm_vault_grants.h"

#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/hex_digit.h"
#include "base/quote.h"
#include "orgs/realm_manager.h"

namespace tavry::orgs {
namespace {

bool VaultIdText(const std::string& id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return base::HexDigitValue(c) >= 0; });
}

}  // namespace

base::Result<void> ValidGrants(const std::map<std::string, std::string>& grants) {
  for (const auto& [vault, role] : grants) {
    if (!VaultIdText(vault)) return base::Error::New(base::Quote(vault) + " is not a vault");
    if (!role.empty() && role != "reader" && role != "writer") {
      return base::Error::New(kGrantRoles);
    }
  }
  return base::Ok();
}

base::Result<void> SetRealmVaultAccess(reconcile::PersonContext& person, const std::string& dir,
                                       const std::string& org, const std::string& invite,
                                       const std::string& vault, const std::string& role) {
  TAVRY_RETURN_IF_ERROR(ValidGrants({{vault, role}}));
  TAVRY_ASSIGN_OR_RETURN(RealmManager manager, RealmManager::Of(person, dir, org));
  std::optional<const char*> refused;
  base::Result<RealmDocument> edited = manager.EditDoc([&](RealmDocument& d) {
    // Cleared on entry, so that if the callback runs more than once, a refusal from an earlier run
    // cannot outlive a later run that succeeds.
    refused.reset();
    auto p = d.doc.people.find(invite);
    if (p == d.doc.people.end() || p->second.Removed()) {
      refused = kPersonNotOnPlan;
      return false;
    }
    auto v = d.doc.vaults.find(vault);
    if (v == d.doc.vaults.end() || v->second.removed != 0 || v->second.deleted != 0) {
      refused = kVaultNotThePlans;
      return false;
    }
    // A missing grant differs from an empty role: giving "" to a person who has no grant for this
    // vault still writes one, with its time.
    if (auto had = p->second.vaults.find(vault);
        had != p->second.vaults.end() && had->second.role == role) {
      return false;
    }
    vsync::RealmPerson changed = p->second;
    changed.vaults[vault] = vsync::RealmVaultGrant{.role = role, .at = base::NowUnixMillis()};
    d.Put(std::move(changed));
    return true;
  });
  if (!edited.ok()) return edited.error();
  // An edit whose callback returned false still comes back ok, so a refusal shows only here.
  if (refused) return base::Error::New(*refused);
  return base::Ok();
}

}  // namespace tavry::orgs
