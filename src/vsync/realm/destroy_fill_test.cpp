// Filling a register entry's destroy keys: what a later fill keeps (a granted, certified key
// that still matches) and what it replaces with a fresh ungranted one.
#include "vsync/realm/destroy_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/keys/key_deletion.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

const Hash32 kA{1}, kB{2}, kC{3};
const std::vector<uint8_t> kCert = {9, 9};
const base::Key32 kDocKey(testing::Seq<32>(7)), kOtherDocKey(testing::Seq<32>(9));

std::vector<uint8_t> PubOf(const RendezvousKey& k) { return {k.pub.begin(), k.pub.end()}; }

RealmVaultEntry EntryOn(std::vector<Hash32> buckets) {
  RealmVaultEntry e;
  e.buckets = std::move(buckets);
  return e;
}

TEST(FillDestroyKeys, OneKeyPerBucketInOrderKeptWhileItMatchesTheOrganisationsKey) {
  const Realm realm = testing::Founding();
  RealmVaultEntry e = EntryOn({kB, kA});
  ASSERT_TRUE(FillDestroyKeys(e, realm));
  ASSERT_EQ(e.destroy.size(), 2u);
  EXPECT_EQ(e.destroy[0].bucket, kB);
  EXPECT_EQ(e.destroy[0].pub, PubOf(realm.DestroyKey(kB)));
  EXPECT_EQ(e.destroy[1].pub, PubOf(realm.DestroyKey(kA)));
  EXPECT_FALSE(e.destroy[0].granted);
  EXPECT_NE(e.destroy[0].pub, e.destroy[1].pub);

  // Granted and certified at the node: a second fill keeps it as it is.
  e.destroy[0].granted = true;
  e.destroy[0].cert = kCert;
  const std::vector<RealmDestroyKey> granted = e.destroy;
  EXPECT_FALSE(FillDestroyKeys(e, realm));
  EXPECT_EQ(e.destroy, granted);

  // A new generation's key no longer matches: replaced, ungranted; a bucket gone drops its key.
  e.buckets = {kB};
  ASSERT_TRUE(FillDestroyKeys(e, testing::Later()));
  ASSERT_EQ(e.destroy.size(), 1u);
  EXPECT_EQ(e.destroy[0].pub, PubOf(testing::Later().DestroyKey(kB)));
  EXPECT_FALSE(e.destroy[0].granted);
  EXPECT_TRUE(e.destroy[0].cert.empty());
}

TEST(FillDestroyKeys, AKeyNotTheOrganisationsIsReplacedEvenWhenGranted) {
  const Realm realm = testing::Founding();
  RealmVaultEntry e = EntryOn({kA});
  e.destroy = {{.bucket = kA, .pub = std::vector<uint8_t>(32, 5), .granted = true, .cert = kCert}};
  ASSERT_TRUE(FillDestroyKeys(e, realm));
  EXPECT_EQ(e.destroy[0].pub, PubOf(realm.DestroyKey(kA)));
  EXPECT_FALSE(e.destroy[0].granted);
}

TEST(FillManagersKeys, KeysOfTheGenerationOrGrantedStayOthersAreMadeAnew) {
  const RendezvousKey old_key = ManagersDestroyKey(kOtherDocKey, kB);
  RealmVaultEntry e = EntryOn({kA, kB, kC});
  e.managers = {
      // Granted at an older generation: it stays until the rotation replaces it at the node.
      {.bucket = kB, .pub = PubOf(old_key), .granted = true, .cert = kCert, .gen = 1},
      // Filled at an older generation and never granted: made anew.
      {.bucket = kC, .pub = std::vector<uint8_t>(32, 5), .granted = false, .cert = {}, .gen = 1},
  };
  ASSERT_TRUE(FillManagersKeys(2, e, kDocKey));
  ASSERT_EQ(e.managers.size(), 3u);
  EXPECT_EQ(e.managers[0].pub, PubOf(ManagersDestroyKey(kDocKey, kA)));
  EXPECT_EQ(e.managers[0].gen, 2u);
  EXPECT_FALSE(e.managers[0].granted);
  EXPECT_EQ(e.managers[1].pub, PubOf(old_key));
  EXPECT_EQ(e.managers[1].gen, 1u);
  EXPECT_TRUE(e.managers[1].granted);
  EXPECT_EQ(e.managers[2].pub, PubOf(ManagersDestroyKey(kDocKey, kC)));
  EXPECT_EQ(e.managers[2].gen, 2u);

  const std::vector<RealmDestroyKey> filled = e.managers;
  EXPECT_FALSE(FillManagersKeys(2, e, kDocKey));
  EXPECT_EQ(e.managers, filled);
  // A key already of the generation stays whatever key fills now: the generation names it.
  EXPECT_FALSE(FillManagersKeys(2, e, kOtherDocKey));
}

TEST(FillDestroyKeys, AnEntryWithoutBucketsLosesItsKeys) {
  RealmVaultEntry e = EntryOn({});
  EXPECT_FALSE(FillDestroyKeys(e, testing::Founding()));
  e.destroy = {{.bucket = kA, .pub = std::vector<uint8_t>(32, 5), .granted = false, .cert = {}}};
  e.managers = e.destroy;
  EXPECT_TRUE(FillDestroyKeys(e, testing::Founding()));
  EXPECT_TRUE(FillManagersKeys(1, e, kDocKey));
  EXPECT_TRUE(e.destroy.empty());
  EXPECT_TRUE(e.managers.empty());
}

}  // namespace
}  // namespace tavry::vsync
