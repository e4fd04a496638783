// A whole vault joined by link, both vaults rounding at the dev node: the owner's people view,
// groups form and member list know the joiner by the name they joined under.
#include <gtest/gtest.h>

#include <string>

#include "base/fs.h"
#include "joinlinks/vault_join_links.h"
#include "joinlinks/vault_replica.h"
#include "keygen/home_keys.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/link_lab_test_util.h"

namespace tavry::sharelinks {
namespace {

using sharing::SharingDevice;

// The row of `rows` for `id` as "NAME" or "NAME (claimed)"; "not listed" without one.
template <typename Rows>
std::string NameIn(const Rows& rows, const std::string& id) {
  for (const auto& r : rows) {
    if (r.id == id) return r.name + (r.claimed ? " (claimed)" : "");
  }
  return "not listed";
}

TEST(VaultJoinNames, TheOwnerKnowsAJoinerByTheNameTheyJoinedUnder) {
  SharingDevice xena;  // outlives the lab, which closes it
  LinkLab lab{true};
  SharingDevice& owner = lab.sharer;
  // The first member's link rotates the vault's key, as the program's vault does.
  owner.also_attach = [ready = owner.also_attach](reconcile::Coordinator& v,
                                                  reconcile::VaultSeams& seams) {
    ready(v, seams);
    keygen::HomeKeys::AttachTo(v, seams);
  };
  owner.Reopen();
  owner.vault->sync().cloud().SetCloudURL(lab.address);
  base::Result<envelopes::ShareLink> link =
      joinlinks::VaultJoinLinks(*owner.vault).CreateVaultJoinLink("", kLabPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();

  // Xena's folder becomes the member copy, as joining from the link dialog makes it.
  xena.Close();
  ASSERT_TRUE(base::RemoveAll(xena.vault_dir.root()).ok());
  ASSERT_TRUE(base::MakeDirs(xena.vault_dir.root(), 0755).ok());
  ASSERT_TRUE(
      joinlinks::PrepareVaultReplica(xena.vault_dir.root(), "Xena", lab.Opened(*link)).ok());
  lab.Ready(xena);
  const std::string id = membership::HomeRights::Of(*xena.vault)->Identity()->user.id.Hex();

  membership::HomeRights& rights = *membership::HomeRights::Of(*owner.vault);
  membership::People people(*owner.vault);
  const auto in_view = [&] { return NameIn(people.VaultPeople().members, id); };
  ASSERT_TRUE(sharing::RoundsUntil({&xena, &owner}, [&] { return in_view() == "Xena (claimed)"; }))
      << in_view();
  membership::VaultPermissions permissions(*owner.vault, rights, rights.Identity());
  EXPECT_EQ(NameIn(membership::VaultGroups(permissions).Groups()->candidates, id),
            "Xena (claimed)");
  EXPECT_EQ(NameIn(rights.Members(), id), "Xena (claimed)");
}

}  // namespace
}  // namespace tavry::sharelinks
