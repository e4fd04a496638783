// Folder rules as this person sets and clears them, and the vault's folder plan. A rule allows or
// keeps out a person or a group at one folder; it is signed by this person's user in the vault and
// recorded in the home membership document, where the rule table reads it back. The plan lists,
// for every registered folder, who reads it beside the folder above, and the scopes the keys need
// for that ("narrow" and "share"); it only plans.
//
//   VaultPermissions p(vault, *HomeRights::Of(vault), identity);
//   p.SetFolderPermission("Projects", person, /*allow=*/false, std::nullopt);
//   base::Result<rights::FolderPlan> plan = p.FolderPermissions();
//
// Every check answers the same as the rule table will judge the record: a rule or a retirement
// this person could not make there is refused rather than written to no effect. New records are
// stamped after what they replace, so a record dated ahead never outlives a later one.
//
// Thread safety: every method may be called from any thread while the vault is open; edits go
// through the home membership document's one edit door.
#ifndef TAVRY_MEMBERSHIP_VAULT_FOLDER_PERMISSIONS_H_
#define TAVRY_MEMBERSHIP_VAULT_FOLDER_PERMISSIONS_H_

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/role.h"
#include "membership/rights/folder_plan.h"
#include "membership/rights/rule_table.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr std::string_view kNoSigningKey =
    "this device's key file could not be read, so it has no signing key";
inline constexpr std::string_view kNoSuchFolder = "no such folder in this vault";
inline constexpr std::string_view kNoSuchGroup = "this vault has no such group";
inline constexpr std::string_view kMayNotManageFolder =
    "only an administrator of this vault, or somebody who manages this folder, can change who may "
    "read it";
inline constexpr std::string_view kNotAboveOwnRole =
    "only an owner or an admin of this vault can invite people to it, and not to a role above "
    "their own";
inline constexpr std::string_view kOwnAccess =
    "you cannot change your own access; another administrator has to";

// Whether the person behind `key` (a person key or a member id) holds the vault's key: one of
// their counting records, or the active, not inherited record under `key` itself, is an owner or
// maintainer.
bool HoldsVaultKey(const rights::RuleTable& table, const std::string& key);
// Every key for which HoldsVaultKey holds, read in one pass over the members: for asking of many.
std::set<std::string> VaultKeyHolders(const rights::RuleTable& table);

// Whether one of `users` is a counting member (active and certified) ranking admin or above:
// somebody who may rotate the vault's key.
bool IsVaultAdministrator(const rights::RuleTable& table, const std::set<std::string>& users);

// The highest role with which one of `users` manages the folder at `path` ("" is the vault as a
// whole) over `registry`: as a vault administrator their highest home role, else the highest role
// of rank 4 or more one of them reads with there; "" when none does.
std::string ManagingRole(const rights::RuleTable& table, const rights::FolderMap& registry,
                         std::string_view path, const std::set<std::string>& users);

class VaultPermissions {
 public:
  // REQUIRES: `vault` and `home` outlive the value. `identity` null: nothing can be signed.
  VaultPermissions(reconcile::Coordinator& vault, HomeRights& home,
                   std::shared_ptr<const VaultIdentity> identity);

  // The plan of the home membership document; its load error.
  base::Result<rights::FolderPlan> FolderPermissions();
  // The plan for `table` over the folder registry as it is now.
  rights::FolderPlan PlanWith(const rights::RuleTable& table);

  // A rule allowing (or keeping out) the person or group at the folder, with the role it names
  // (unset: none, which an allowing rule reads as writer).
  base::Result<void> SetFolderPermission(std::string_view path, const std::string& person,
                                         bool allow, std::optional<base::Role> role);
  base::Result<void> SetFolderGroupPermission(std::string_view path, const std::string& group,
                                              bool allow, std::optional<base::Role> role);
  // Retire the rules in force for the person or group at the folder, each retirement signed;
  // nothing is written when none is in force. Refused where this person could not set them.
  base::Result<void> ClearFolderPermission(std::string_view path, const std::string& person);
  base::Result<void> ClearFolderGroupPermission(std::string_view path, const std::string& group);

  // The role with which this person manages the folder ("" is the vault as a whole): as a vault
  // administrator their highest home role, else the highest role of rank 4 or more one of their
  // user ids reads with there.
  base::Result<std::string> MaySetRulesOn(const rights::RuleTable& table, std::string_view path);

  // The scope (hex) of the scopes this person founded carrying the nearest folder at or above the
  // path; the vault id when none does.
  std::string ScopeCarrying(std::string_view path);
  // Whether a scope this person founded carries the audience's folder with exactly its readers
  // (members who came through a share link not counted).
  bool AlreadyScoped(const rights::FolderAudience& audience);

  // The home document's rule table; the store's error when it cannot be read.
  base::Result<std::shared_ptr<const rights::RuleTable>> HomeTable();
  const std::shared_ptr<const VaultIdentity>& Identity() const { return identity_; }
  HomeRights& Home() { return home_; }
  reconcile::Coordinator& Vault() { return vault_; }

 private:
  struct Subject;
  base::Result<void> SetRule(std::string_view path, const Subject& subject, bool allow,
                             std::optional<base::Role> role);
  base::Result<void> ClearRule(std::string_view path, const Subject& subject);

  reconcile::Coordinator& vault_;
  HomeRights& home_;
  const std::shared_ptr<const VaultIdentity> identity_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_FOLDER_PERMISSIONS_H_
