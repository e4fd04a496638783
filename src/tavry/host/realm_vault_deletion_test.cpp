// The deletion of an organisation's vault as its owner and its managers meet it.
#include "tavry/host/realm_vault_deletion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "orgs/realm_vault_delete.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "tavry/host/realm_destroy_grants.h"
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

cloudproto::Rendezvous AtNode(const vsync::Hash32& bucket) {
  cloudproto::Rendezvous r;
  std::copy(bucket.begin(), bucket.end(), r.begin());
  return r;
}

class RealmDestroyTest : public RealmVaultTest {
 protected:
  syncround::NodeDeletion& Deletion() { return syncround::VaultRound::Of(*c_)->deletion(); }
  vsync::RealmVaultEntry Entry() {
    return Manager().ReadDoc().value().doc.vaults.at(base::Hex(c_->VaultId()));
  }
  // The admin key each of the vault's buckets is known under.
  std::map<vsync::Hash32, std::vector<uint8_t>> Admins() {
    std::map<vsync::Hash32, std::vector<uint8_t>> out;
    for (const syncround::OwnedBucket& b : Deletion().OurBucketKeys()) {
      out[b.bucket.rendezvous] = b.bucket.admin_pub;
    }
    return out;
  }
  bool GrantedAtNode(const vsync::RealmDestroyKey& k) {
    return node_->buckets().rights().Granted(AtNode(k.bucket), k.pub);
  }
};

// The vault's upkeep on its owner's device grants every key of the plan's register on the
// vault's buckets at the node and certifies it with the bucket's admin key, so that a manager
// may delete the vault from then on, while the register lists it undeleted.
TEST_F(RealmDestroyTest, TheVaultsDeviceGrantsAndCertifiesThePlansKeys) {
  const std::string id = base::Hex(c_->VaultId());
  EXPECT_EQ(ManagedRealmOf(*c_, nullptr), nullptr);
  std::unique_ptr<syncround::VaultRealm> realm = ManagedRealmOf(*c_, Svc().person());
  ASSERT_NE(realm, nullptr);
  EXPECT_TRUE(realm->Owner());
  EXPECT_FALSE(realm->CanDelete(id)) << "not registered yet";

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const vsync::RealmVaultEntry e = Entry();
  const auto admins = Admins();
  ASSERT_EQ(e.destroy.size(), e.buckets.size());
  ASSERT_EQ(e.managers.size(), e.buckets.size());
  for (const auto* keys : {&e.destroy, &e.managers}) {
    for (const vsync::RealmDestroyKey& k : *keys) {
      EXPECT_TRUE(k.granted);
      EXPECT_TRUE(GrantedAtNode(k));
      EXPECT_TRUE(vsync::VerifyDestroyCert(admins.at(k.bucket), k.pub, k.cert, k.bucket));
    }
  }
  EXPECT_TRUE(realm->CanDelete(id));
  EXPECT_FALSE(realm->CanDelete(std::string(32, 'f')));
  const uint64_t grants = Requests("grant");
  GrantRealmDestroy(*c_, Manager(), Manager().ReadDoc().value());
  EXPECT_EQ(Requests("grant"), grants) << "granted once";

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

// A key an admin wrote into the register that is none of the plan's own is neither granted nor
// certified on the vault's buckets: else it would delete the vault after its admin left.
TEST_F(RealmDestroyTest, AKeyPlantedInTheRegisterIsNeitherGrantedNorCertified) {
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const base::Ed25519Pair planted = base::Ed25519Random();
  EditPlan([&](orgs::RealmDocument& d) {
    vsync::RealmVaultEntry& e = d.doc.vaults.at(base::Hex(c_->VaultId()));
    for (auto* keys : {&e.destroy, &e.managers}) {
      vsync::RealmDestroyKey& k = keys->front();
      k.pub.assign(planted.pub.begin(), planted.pub.end());
      k.granted = false;
      k.cert.clear();
    }
    e.updated_at = reconcile::StampAfter(e.updated_at);
  });
  const uint64_t grants = Requests("grant");
  GrantRealmDestroy(*c_, Manager(), Manager().ReadDoc().value());
  EXPECT_EQ(Requests("grant"), grants);
  const vsync::RealmVaultEntry e = Entry();
  for (const auto* keys : {&e.destroy, &e.managers}) {
    EXPECT_FALSE(keys->front().granted);
    EXPECT_TRUE(keys->front().cert.empty());
    EXPECT_FALSE(GrantedAtNode(keys->front()));
  }
}

// An admin deletes the plan's vault without it, with the managers' keys; each bucket keeps a
// notice its certificate vouches for, and the vault's own device, learning the deletion at its
// next round, believes it and takes the vault off.
TEST_F(RealmDestroyTest, AnAdminsDeletionIsBelievedByTheVaultsDevice) {
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const vsync::RealmVaultEntry e = Entry();
  const auto admins = Admins();
  BecomeAdmin();
  events_.Clear();
  base::Result<int64_t> at =
      orgs::DeleteRealmVault(*Svc().person(), dir_, org_name_, base::Hex(c_->VaultId()), true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  EXPECT_EQ(Entry().deleted, *at);
  for (const vsync::RealmDestroyKey& k : e.managers) {
    std::optional<gob::Bytes> left = node_->buckets().rights().DeletedWith(AtNode(k.bucket));
    ASSERT_TRUE(left.has_value());
    base::Result<vsync::DeletionNotice> verified = vsync::VerifyDeletion(
        std::string(left->begin(), left->end()), admins.at(k.bucket), k.bucket);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(verified->signer, k.pub);
    EXPECT_EQ(verified->at, *at);
    EXPECT_TRUE(verified->files);
  }

  (void)Svc().sync().SyncNow({});
  EXPECT_TRUE(events_.WaitForMatch(
      "vault:revoked", [](const appshell::Json& r) { return r.value("reason", "") == "deleted"; }));
  // Shutting down at once: the taking off, still under way, finishes before the service goes.
  Svc().Shutdown();
}

// The page's deletion of a plan's vault asks for the register's name of it, spaces aside; the
// vault then leaves the person's list of vaults.
TEST_F(RealmDestroyTest, ThePagesDeletionAsksForTheRegistersName) {
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const std::string id = base::Hex(c_->VaultId());
  {
    base::MutexLock lock(identity_->mu);
    identity_->has_set = true;
    PersonVault held;
    held.vault_id = c_->VaultId();
    identity_->records.vaults.push_back(held);
  }
  struct Case {
    std::string vault, typed;
  };
  for (const Case& c : {Case{id, "Tea"}, Case{id, ""}, Case{std::string(32, 'f'), "Team"}}) {
    base::Result<void> refused =
        Svc().deletion().DeleteRealmVault(org_name_, c.vault, c.typed, false);
    ASSERT_FALSE(refused.ok()) << c.typed;
    EXPECT_EQ(refused.error().Text(), "the name typed is not the vault's name");
  }
  EXPECT_EQ(Entry().deleted, 0);

  base::Result<void> deleted = Svc().deletion().DeleteRealmVault(org_name_, id, "  Team ", false);
  ASSERT_TRUE(deleted.ok()) << deleted.error().Text();
  EXPECT_GT(Entry().deleted, 0);
  {
    base::MutexLock lock(identity_->mu);
    EXPECT_EQ(identity_->records.vaults.front().deleted_at, Entry().deleted);
  }
  Svc().Shutdown();  // the copy's removal finishes before the test's folders go
}

}  // namespace
}  // namespace tavry
