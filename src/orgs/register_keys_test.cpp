// The register's key upkeep at a dev node, and the keys a manager then deletes a vault with:
// only live entries are filled, a filled register is not written again, and a vault is
// deletable only once a key for every one of its buckets is granted and still the manager's.
#include "orgs/register_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orgs/destroy_keys.h"
#include "orgs/destroy_listings.h"
#include "orgs/owned_org_test_util.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::orgs {
namespace {

const std::string kLive(32, 'a'), kStruck(32, 'b'), kGone(32, 'c');
const vsync::Hash32 kHome{1}, kShared{2};
const std::vector<uint8_t> kCert = {9, 9};

vsync::RealmVaultEntry Entry(const std::string& id) {
  vsync::RealmVaultEntry e;
  e.vault = id;
  e.name = id.substr(0, 1);
  e.node = {"tcp://node", 0};
  e.buckets = {kHome, kShared};
  e.updated_at = 100;
  return e;
}

// Every key of `keys` listed at the node, as a device of the vault would record it.
std::vector<vsync::DestroyListing> Listed(const std::vector<vsync::RealmDestroyKey>& keys) {
  std::vector<vsync::DestroyListing> out;
  for (const vsync::RealmDestroyKey& k : keys) out.push_back({k.bucket, k.pub, kCert});
  return out;
}

struct RegisterKeysTest : ::testing::Test {
  ManagedOrg org;

  RealmDocument Read() {
    auto read = org.manager.ReadDoc();
    EXPECT_TRUE(read.ok()) << read.error().Text();
    return read.ok() ? *read : RealmDocument{};
  }
  void Settle() { SettleRegisterKeys(org.manager, Read()); }
};

TEST_F(RegisterKeysTest, LiveEntriesAreFilledOnceAndOthersLeftAlone) {
  org.Register(Entry(kLive));
  vsync::RealmVaultEntry struck = Entry(kStruck);
  struck.removed = 5;
  org.Register(struck);
  vsync::RealmVaultEntry gone = Entry(kGone);
  gone.deleted = 5;
  org.Register(gone);

  Settle();
  const RealmDocument filled = Read();
  const vsync::RealmVaultEntry& e = filled.doc.vaults.at(kLive);
  ASSERT_EQ(e.destroy.size(), 2u);
  ASSERT_EQ(e.managers.size(), 2u);
  const vsync::RendezvousKey destroy = org.manager.realm()->DestroyKey(kShared);
  EXPECT_EQ(e.destroy[1].pub, std::vector<uint8_t>(destroy.pub.begin(), destroy.pub.end()));
  const vsync::RendezvousKey managers =
      vsync::ManagersDestroyKey(*org.manager.DocKey(filled.gen), kHome);
  EXPECT_EQ(e.managers[0].pub, std::vector<uint8_t>(managers.pub.begin(), managers.pub.end()));
  EXPECT_EQ(e.managers[0].gen, filled.gen);
  EXPECT_GT(e.updated_at, 100);
  EXPECT_TRUE(filled.doc.vaults.at(kStruck).destroy.empty());
  EXPECT_TRUE(filled.doc.vaults.at(kGone).managers.empty());

  // Nothing lacking: the document is not written again.
  Settle();
  EXPECT_EQ(Read().rev, filled.rev);
}

TEST_F(RegisterKeysTest, AVaultIsDeletableOnlyWithAGrantedKeyOfTheManagersForEveryBucket) {
  org.Register(Entry(kLive));
  Settle();
  RealmDocument d = Read();
  EXPECT_FALSE(DestroyKeysFor(d.gen, org.manager, d.doc.vaults.at(kLive)));  // none granted
  EXPECT_FALSE(CanDestroy(d.gen, org.manager, d.doc.vaults.at(kLive)));

  // The home bucket's destroy key and the shared bucket's managers' key granted at the node.
  const vsync::RealmVaultEntry filled = d.doc.vaults.at(kLive);
  ASSERT_TRUE(RecordListedDestroyKeys(org.manager, kLive, Listed({filled.destroy[0]}),
                                      Listed({filled.managers[1]}), 1000)
                  .ok());
  d = Read();
  auto keys = DestroyKeysFor(d.gen, org.manager, d.doc.vaults.at(kLive));
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(CanDestroy(d.gen, org.manager, d.doc.vaults.at(kLive)));
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(keys->at(kHome).key.pub, org.manager.realm()->DestroyKey(kHome).pub);
  EXPECT_EQ(keys->at(kShared).key.pub,
            vsync::ManagersDestroyKey(*org.manager.DocKey(d.gen), kShared).pub);
  EXPECT_EQ(keys->at(kShared).cert, kCert);

  // Keys the manager cannot derive, or of another generation, delete nothing.
  struct Case {
    const char* what;
    std::function<void(vsync::RealmVaultEntry&)> change;
  } cases[] = {
      {"a granted key not the manager's",
       [](vsync::RealmVaultEntry& e) { e.managers[1].pub.assign(32, 5); }},
      {"a managers' key of another generation",
       [&](vsync::RealmVaultEntry& e) { e.managers[1].gen = d.gen + 1; }},
      {"a bucket without a granted key",
       [](vsync::RealmVaultEntry& e) { e.buckets.push_back(vsync::Hash32{3}); }},
      {"no node", [](vsync::RealmVaultEntry& e) { e.node.addr.clear(); }},
  };
  for (const Case& c : cases) {
    vsync::RealmVaultEntry e = d.doc.vaults.at(kLive);
    c.change(e);
    EXPECT_FALSE(DestroyKeysFor(d.gen, org.manager, e)) << c.what;
    EXPECT_FALSE(CanDestroy(d.gen, org.manager, e)) << c.what;
  }

  // A granted destroy key that is no longer the organisation's is filled anew, ungranted.
  vsync::RealmVaultEntry forged = d.doc.vaults.at(kLive);
  forged.destroy[0].pub.assign(32, 6);
  forged.updated_at += 1;
  org.Register(forged);
  Settle();
  d = Read();
  EXPECT_EQ(d.doc.vaults.at(kLive).destroy[0].pub, filled.destroy[0].pub);
  EXPECT_FALSE(d.doc.vaults.at(kLive).destroy[0].granted);
  EXPECT_TRUE(d.doc.vaults.at(kLive).managers[1].granted);
}

}  // namespace
}  // namespace tavry::orgs
