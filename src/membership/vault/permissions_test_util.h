// One open vault whose home membership is the rights lab's four people (and a maintainer), for
// the tests of folder permissions and groups: each person acts through permissions of their own
// identity, against the vault's real home document and folder registry.
//
//   PermissionsVault v;
//   v.Folder("Projects");
//   v.As(v.lab.admin).SetFolderPermission("Projects", v.lab.reader.id, false,
//   std::nullopt).value(); v.ReadsAt(v.lab.reader.id, "Projects");   // false
#ifndef TAVRY_MEMBERSHIP_VAULT_PERMISSIONS_TEST_UTIL_H_
#define TAVRY_MEMBERSHIP_VAULT_PERMISSIONS_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "membership/rights/rights_lab_test_util.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::membership {

struct PermissionsVault {
  // `attach` attaches further parts beside the home rights (OpenOptions::attach).
  explicit PermissionsVault(std::function<void(reconcile::Coordinator&)> attach = {});
  ~PermissionsVault();

  // Makes and registers the folder.
  void Folder(const std::string& path);
  // Writes everything the lab holds into the home document, as any member's device can.
  void Record();
  // A new writer whom the owner gives `role` at the folder (recorded at the next Record).
  rights::LabPerson WriterWith(const std::string& role, const std::string& path);
  // The identity of `who` in the vault; null without `who`.
  static std::shared_ptr<VaultIdentity> IdentityOf(const std::optional<rights::LabPerson>& who);
  // Permissions signed by `who`; without `who`, a device without an identity.
  VaultPermissions As(const std::optional<rights::LabPerson>& who);
  // Whether the person reads at the folder, and with which role ("" when not).
  std::string RoleAt(const std::string& person, const std::string& path);
  // `p` on the vault's roster, recorded and signed by `by` as an adder does.
  void ListOnRoster(notedoc::Person p, const rights::LabPerson& by);
  // The home document's heads now: unchanged heads mean nothing was written.
  std::string Heads();
  // The home document as its reader reads it now.
  rights::Membership Reading();

  reconcile::TestDir dir;
  std::unique_ptr<reconcile::Coordinator> vault;
  HomeRights* rights = nullptr;
  rights::RightsLab lab;
  rights::LabPerson maintainer;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_PERMISSIONS_TEST_UTIL_H_
