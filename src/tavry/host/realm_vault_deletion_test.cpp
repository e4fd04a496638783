// The deletion of an organisation's vault as its owner and its managers meet it.
#include "tavry/host/realm_vault_deletion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "orgs/destroy_listings.h"
#include "tavry/host/realm_vault_settle.h"
#include "tavry/host/realm_vault_test_util.h"
#include "tavry/host/vault_delete.h"

namespace tavry {
namespace {

// The vault's owner deletes it at its node: the plan's register keeps only what names the vault,
// with the time, and no key or person of it; its buckets are gone at the node.
TEST_F(RealmVaultTest, TheOwnersDeletionMarksThePlansRegister) {
  const std::string id = base::Hex(c_->VaultId());
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const vsync::RealmVaultEntry before = Manager().ReadDoc().value().doc.vaults.at(id);
  ASSERT_FALSE(before.destroy.empty());
  ASSERT_FALSE(before.buckets.empty());

  base::Result<DeletionStatus> status = Svc().deletion().DeleteVaultStatus({});
  ASSERT_TRUE(status.ok()) << status.error().Text();
  EXPECT_EQ(status->as, "owner") << "the vault master comes before the plan";
  EXPECT_TRUE(status->may);

  const uint64_t deletes = Requests("delete");
  const int64_t asked = base::NowUnixMillis();
  base::Result<void> deleted = Svc().deletion().DeleteVault({}, "Team", false);
  ASSERT_TRUE(deleted.ok()) << deleted.error().Text();
  EXPECT_GE(Requests("delete"), deletes + before.buckets.size());

  const vsync::RealmVaultEntry after = Manager().ReadDoc().value().doc.vaults.at(id);
  EXPECT_GE(after.deleted, asked);
  EXPECT_GT(after.updated_at, before.updated_at);
  EXPECT_EQ(after.name, "Team");
  EXPECT_EQ(after.buckets, before.buckets);
  EXPECT_EQ(after.node.addr, before.node.addr);
  EXPECT_TRUE(after.destroy.empty() && after.managers.empty() && after.people.empty());
  EXPECT_TRUE(after.master.empty() && after.claim.empty());
}

// A manager may delete the plan's vault only while its register lists it undeleted with a key of
// theirs granted for every bucket; until the plan deletes with those keys, a device without the
// vault master is sent to an owner's device.
TEST_F(RealmVaultTest, AManagerMayDeleteOnlyALiveRegisteredVaultWithKeysForEveryBucket) {
  const std::string id = base::Hex(c_->VaultId());
  EXPECT_EQ(ManagedRealmOf(*c_, nullptr), nullptr);
  std::unique_ptr<syncround::VaultRealm> realm = ManagedRealmOf(*c_, Svc().person());
  ASSERT_NE(realm, nullptr);
  EXPECT_TRUE(realm->Owner());
  EXPECT_FALSE(realm->CanDelete(id)) << "not registered yet";

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_FALSE(realm->CanDelete(id)) << "keys filled, none granted at the node";
  const vsync::RealmVaultEntry e = Manager().ReadDoc().value().doc.vaults.at(id);
  std::vector<vsync::DestroyListing> listed;
  for (const vsync::RealmDestroyKey& k : e.managers) listed.push_back({k.bucket, k.pub, {1}});
  ASSERT_TRUE(orgs::RecordListedDestroyKeys(Manager(), id, {}, listed, base::NowUnixMillis()).ok());
  EXPECT_TRUE(realm->CanDelete(id));
  EXPECT_FALSE(realm->CanDelete(std::string(32, 'f')));
  EXPECT_EQ(realm->DeleteVault(id, false, base::NowUnixMillis()).error().Text(),
            kNotDeletableFromHereYet);

  BecomeAdmin();
  std::unique_ptr<syncround::VaultRealm> as_admin = ManagedRealmOf(*c_, Svc().person());
  ASSERT_NE(as_admin, nullptr);
  EXPECT_FALSE(as_admin->Owner());
  EXPECT_TRUE(as_admin->CanDelete(id)) << "the managers' keys serve an admin";
  ASSERT_TRUE(as_admin->MarkDeleted(id, base::NowUnixMillis()).ok());
  EXPECT_FALSE(as_admin->CanDelete(id)) << "a deleted entry leaves the manager pending";
  const uint64_t rev = Manager().ReadDoc().value().rev;
  ASSERT_TRUE(as_admin->MarkDeleted(id, base::NowUnixMillis()).ok());
  EXPECT_EQ(Manager().ReadDoc().value().rev, rev) << "marked once";
}

}  // namespace
}  // namespace tavry
