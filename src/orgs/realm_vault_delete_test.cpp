// An organisation's owner and admin deleting its registered vaults at a dev node, without the
// vaults: the keys each may use, the notices left, and the buckets that do not go.
#include "orgs/realm_vault_delete.h"

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "orgs/destroy_keys.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_buckets_test_util.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

class RealmVaultDeleteTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeAdmin(org_, dee_);
    admin_ = RealmManager::Of(*dee_.person, dee_.root(), "acme").value();
    gen_ = org_.manager.ReadDoc().value().gen;
  }

  // A vault of three buckets with both kinds of key filled; `destroy` and `managers` granted
  // and certified at the node.
  RegisteredBuckets Vault(char id, bool destroy, bool managers) {
    RegisteredBuckets v(org_, std::string(32, id), 3);
    vsync::FillDestroyKeys(v.entry, org_.acme.realm);
    vsync::FillManagersKeys(gen_, v.entry, *org_.manager.DocKey(gen_));
    if (destroy) v.GrantAll(v.entry.destroy);
    if (managers) v.GrantAll(v.entry.managers);
    return v;
  }
  uint64_t Deletes() const { return org_.node->counters().BucketRequests("delete"); }
  vsync::RealmVaultEntry Registered(const std::string& id) {
    return org_.manager.ReadDoc().value().doc.vaults.at(id);
  }

  ManagedOrg org_;
  TestPerson dee_;
  std::optional<RealmManager> admin_;
  uint32_t gen_ = 0;
};

// The owner deletes with the organisation's destroy keys even where the managers' keys are
// granted too; the admin has only the managers' keys. Every bucket goes with a notice that the
// vault's devices verify through the key's certificate; the register marks the vault deleted, and
// a vault already so marked, or one the register lacks, asks the node nothing.
TEST_F(RealmVaultDeleteTest, OwnersDeleteWithDestroyKeysAndAdminsWithTheManagersKeys) {
  struct Case {
    const char* who;
    char vault;
    bool owner;
  };
  for (const Case& c : {Case{"owner", 'a', true}, Case{"admin", 'b', false}}) {
    SCOPED_TRACE(c.who);
    RegisteredBuckets v = Vault(c.vault, true, true);
    org_.Register(v.entry);
    const RealmManager& as = c.owner ? org_.manager : *admin_;
    const std::vector<vsync::RealmDestroyKey>& expected =
        c.owner ? v.entry.destroy : v.entry.managers;
    auto keys = DestroyKeysFor(gen_, as, v.entry);
    ASSERT_TRUE(keys.has_value());
    for (const vsync::RealmDestroyKey& k : expected) {
      EXPECT_TRUE(vsync::SamePub(k.pub, keys->at(k.bucket).key.pub));
      EXPECT_EQ(keys->at(k.bucket).cert, k.cert);
    }

    const uint64_t before = Deletes();
    const int64_t at = base::NowUnixMillis();
    ASSERT_TRUE(DeleteRealmVaultAs(v.entry.vault, true, at, as).ok());
    EXPECT_EQ(Deletes(), before + 3);
    for (const vsync::RealmDestroyKey& k : expected) {
      std::optional<vsync::DeletionNotice> notice = v.Deleted(k.bucket);
      ASSERT_TRUE(notice.has_value());
      EXPECT_EQ(notice->signer, k.pub);
      EXPECT_EQ(notice->at, at);
      EXPECT_TRUE(notice->files);
    }
    EXPECT_EQ(Registered(v.entry.vault).deleted, at);

    ASSERT_TRUE(DeleteRealmVaultAs(v.entry.vault, true, at + 1, as).ok());
    ASSERT_TRUE(DeleteRealmVaultAs(std::string(32, 'f'), true, at + 1, as).ok());
    EXPECT_EQ(Deletes(), before + 3);
    EXPECT_EQ(Registered(v.entry.vault).deleted, at);
  }
  TestPerson stranger;
  EXPECT_EQ(DeleteRealmVault(*stranger.person, stranger.root(), "acme", std::string(32, 'a'), false)
                .error()
                .Text(),
            kNotManagerText);
}

// Without a granted key of this manager for every bucket the vault cannot be deleted from here,
// and the node is asked nothing.
TEST_F(RealmVaultDeleteTest, WithoutAKeyForEveryBucketNothingIsAsked) {
  struct Case {
    const char* name;
    bool owner;
    std::function<void(RegisteredBuckets&)> shape;
  };
  const std::vector<Case> cases = {
      {"no node", true, [](RegisteredBuckets& v) { v.entry.node = {}; }},
      {"no buckets", true, [](RegisteredBuckets& v) { v.entry.buckets.clear(); }},
      {"a bucket's keys filled, not granted", true,
       [](RegisteredBuckets& v) {
         v.entry.destroy[1].granted = false;
         v.entry.managers[1].granted = false;
       }},
      {"an admin with the destroy keys alone", false,
       [](RegisteredBuckets& v) { v.entry.managers.clear(); }},
      {"a managers' key of an older generation", false,
       [this](RegisteredBuckets& v) {
         v.entry.managers[2].gen = gen_ - 1;
         v.entry.destroy.clear();
       }},
  };
  char id = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegisteredBuckets v = Vault(id++, true, true);
    c.shape(v);
    org_.Register(v.entry);
    const RealmManager& as = c.owner ? org_.manager : *admin_;
    EXPECT_FALSE(DestroyKeysFor(gen_, as, v.entry).has_value());
    EXPECT_FALSE(CanDestroy(gen_, as, v.entry));
    const uint64_t before = Deletes();
    base::Result<void> deleted = DeleteRealmVaultAs(v.entry.vault, false, 5, as);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().Text(), kNotDeletableFromHereYet);
    EXPECT_EQ(Deletes(), before);
    EXPECT_EQ(Registered(v.entry.vault).deleted, 0);
  }
}

// A scope bucket the node refuses keeps the home bucket and the register entry, and the error
// names it; once the node takes it, asking again deletes the rest, the bucket gone already
// counting as deleted.
TEST_F(RealmVaultDeleteTest, AFailingScopeBucketKeepsTheHomeBucketAndTheRegisterEntry) {
  RegisteredBuckets v = Vault('a', false, true);
  org_.Register(v.entry);
  const vsync::Hash32 home = v.entry.buckets[0], failing = v.entry.buckets[1],
                      last = v.entry.buckets[2];
  org_.node->buckets().RefuseDeleteOf(AtNode(failing), "not today");

  base::Result<void> deleted = DeleteRealmVaultAs(v.entry.vault, false, 5, *admin_);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().Text(),
            "deleting the vault at its node: bucket " + base::Hex(failing) + ": not today");
  EXPECT_TRUE(v.Deleted(last).has_value());
  EXPECT_FALSE(v.Deleted(failing).has_value());
  EXPECT_FALSE(v.Deleted(home).has_value());
  EXPECT_EQ(Registered(v.entry.vault).deleted, 0);

  org_.node->buckets().RefuseDeleteOf(AtNode(failing), "");
  ASSERT_TRUE(DeleteRealmVaultAs(v.entry.vault, false, 6, *admin_).ok());
  EXPECT_TRUE(v.Deleted(failing).has_value());
  EXPECT_TRUE(v.Deleted(home).has_value());
  EXPECT_EQ(Registered(v.entry.vault).deleted, 6);
}

}  // namespace
}  // namespace tavry::orgs
