/*
 * Keeps two memberships side by side: the lab's in-memory one and the vault's real home document.
 * Joins and rules made in the lab reach the vault only through Record, while roster entries and
 * the permissions from As work on the vault directly. The reading helpers look at the vault's
 * side, so a test that changes the lab has to call Record before it checks the outcome.
 */
#include "membership/vault/permissions_test_util.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "membership/manifest_read.h"
#include "membership/membership_lab_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::membership {
namespace {

std::unique_ptr<reconcile::Coordinator> OpenWithRights(
    const reconcile::TestDir& dir, std::function<void(reconcile::Coordinator&)> attach) {
  reconcile::OpenOptions o = reconcile::Fast();
  o.attach = [attach = std::move(attach)](reconcile::Coordinator& vault,
                                          reconcile::VaultSeams& seams) {
    // The empty HomeSelf gives the open vault no identity of its own; people act through the
    // identity As passes. Home rights go first, so `attach` runs on a vault that already has them.
    HomeRights::AttachTo(vault, seams, HomeSelf{});
    if (attach) attach(vault);
  };
  return reconcile::OpenSettled(dir, std::move(o));
}

}  // namespace

// Each member needs the one before: the vault opens in `dir`, the rights come from the vault, the
// lab takes the vault's id as its scope, and the maintainer joins that lab. Recording waits until
// all are in place.
PermissionsVault::PermissionsVault(std::function<void(reconcile::Coordinator&)> attach)
    : vault(OpenWithRights(dir, std::move(attach))),
      rights(HomeRights::Of(*vault)),
      lab(base::Hex(vault->VaultId())),
      maintainer(lab.Join(lab.owner, "maintainer")) {
  Record();
}

PermissionsVault::~PermissionsVault() { EXPECT_TRUE(vault->Close().ok()); }

void PermissionsVault::Folder(const std::string& path) {
  ASSERT_TRUE(base::MakeDirs(dir.root() + "/" + path, 0755).ok());
  ASSERT_TRUE(vault->folders().FolderCreated(path).ok());
  // The lab works from a snapshot of the folder registry, so it is taken again after each new
  // folder.
  lab.registry = vault->folders().FolderSnapshot();
}

void PermissionsVault::Record() {
  ASSERT_TRUE(rights
                  ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                    // The lab's membership replaces everything except the heads, which stay those
                    // of the document being edited.
                    const std::string heads = m.heads;
                    m = lab.doc;
                    m.heads = heads;
                    return true;
                  })
                  .ok());
}

rights::LabPerson PermissionsVault::WriterWith(const std::string& role, const std::string& path) {
  const rights::LabPerson p = lab.Join(lab.owner, "writer");
  lab.Rule(lab.owner, path, p.id, true, role);
  return p;
}

std::shared_ptr<VaultIdentity> PermissionsVault::IdentityOf(
    const std::optional<rights::LabPerson>& who) {
  if (!who) return nullptr;
  auto identity = std::make_shared<VaultIdentity>();
  // Only the user is filled in; the root, device id and device key keep their defaults.
  identity->user = UserOf(*who);
  return identity;
}

VaultPermissions PermissionsVault::As(const std::optional<rights::LabPerson>& who) {
  return VaultPermissions(*vault, *rights, IdentityOf(who));
}

std::string PermissionsVault::RoleAt(const std::string& person, const std::string& path) {
  auto there = rights->FolderRightsAt(path);
  if (!there || !there->first.readers.count(person)) return "";
  // Each reader must also have an entry in `roles`, as `at` throws without one.
  return there->first.roles.at(person);
}

void PermissionsVault::ListOnRoster(notedoc::Person p, const rights::LabPerson& by) {
  // The adder and time are set before signing, so the record is complete when signed; a nonzero
  // added_at from the caller is kept.
  p.added_by = by.id;
  if (p.added_at == 0) p.added_at = base::NowUnixMillis();
  notedoc::SignPerson(base::Hex(vault->VaultId()), p, by.keys.priv.span());
  ASSERT_TRUE(
      rights
          ->EditStatements(std::nullopt, [&](crdt::Doc& doc) { return notedoc::PutPerson(doc, p); })
          .ok());
}

std::string PermissionsVault::Heads() { return HeadsKey(**vault->records().PeekManifest()); }

rights::Membership PermissionsVault::Reading() {
  return ReadMembership(**vault->records().PeekManifest());
}

}  // namespace tavry::membership
