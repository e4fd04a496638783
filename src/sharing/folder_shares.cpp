/*
 * Applies the home rules' readers and roles at a folder to the scopes that share it. The reconcile
 * pass reads the rights once, turns them into a sorted audience, then takes each owned scope
 * through two steps: admission when somebody is missing, and a reconcile of its members against
 * that same audience. The missing-reader check only reads, setting the home rule table against the
 * scope's membership document; edits are left to the folder plans.
 */
#include "sharing/folder_shares.h"

#include <algorithm>
#include <map>

#include "identity/person_in_vault.h"
#include "membership/rights/person_keys.h"
#include "membership/scopes/scope_audience.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/folder_plans.h"

namespace tavry::sharing {

base::Result<void> FolderShares::ReconcileFolderShares(std::string_view path) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) return reconcile::ErrNoMembershipYet;
  TAVRY_RETURN_IF_ERROR(home->HomeReading());
  const auto rights = home->FolderRightsAt(path);
  if (!rights) return reconcile::ErrNoMembershipYet;
  // `readers` and `roles` run in parallel, so entry i of one belongs to entry i of the other.
  // Sorting has to come before the loop that fills `roles`.
  membership::rights::FolderAudience audience;
  audience.readers.assign(rights->first.readers.begin(), rights->first.readers.end());
  std::sort(audience.readers.begin(), audience.readers.end());
  std::map<std::string, std::string> roles;
  for (const std::string& reader : audience.readers) {
    auto role = rights->first.roles.find(reader);
    // A reader without a role entry gets an empty string, which keeps the two lists the same
    // length.
    roles[reader] = role == rights->first.roles.end() ? std::string() : role->second;
    audience.roles.push_back(roles[reader]);
  }

  const membership::ScopeAudiences audiences(vault_, home->Names(), home->Identity());
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  const FolderPlans plans(vault_);
  for (const vsync::ScopeID& scope : membership::ScopeIDs(audiences.FolderScopes(path))) {
    if (registry == nullptr || !registry->OwnsScope(scope)) continue;
    if (!ReadersMissingFrom(audience.readers, scope).empty()) {
      if (auto admitted = plans.AdmitKnownPeople(audience.readers, roles, scope); !admitted.ok()) {
        return base::Error::Wrap("admitting this folder's readers to its scope: ",
                                 admitted.error());
      }
    }
    // Runs even when nobody was missing, since a role may have changed or a member may have to go.
    // An error ends the pass here, with the scopes before this one already handled.
    TAVRY_RETURN_IF_ERROR(plans.ReconcileScopeToAudience(scope, audience));
  }
  return base::Ok();
}

std::vector<std::string> FolderShares::ReadersMissingFrom(const std::vector<std::string>& readers,
                                                          const vsync::ScopeID& scope) const {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  auto doc = vault_.records().PeekScopeManifest(scope);
  const std::shared_ptr<const membership::rights::RuleTable> table =
      home == nullptr ? nullptr : home->HomeRules();
  // The caller sees this as nobody missing, so it skips admission and goes straight to the
  // reconcile.
  if (!doc.ok() || table == nullptr) return {};
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  const std::string self = person == nullptr || person->Current() == nullptr
                               ? std::string()
                               : person->IdentityIn(scope).id.Hex();
  const notedoc::MemberMap members = notedoc::Members(**doc);
  std::vector<std::string> missing;
  for (const std::string& reader : readers) {
    if (reader == self) continue;
    const auto keys = membership::rights::PersonKeys(*table, reader);
    // No record gives no id to look up, and two or more leave open which one is meant, so either
    // way the reader is passed over.
    if (keys.size() != 1) continue;
    auto there = members.find(keys.front()->id);
    if (there == members.end() || !there->second.Active()) missing.push_back(reader);
  }
  return missing;
}

}  // namespace tavry::sharing
