// The organisation's keys on its vaults' buckets following it to a new generation, at a dev node.
#include "orgs/destroy_rekey.h"

#include <gtest/gtest.h>

#include <string>

#include "orgs/realm_buckets_test_util.h"
#include "orgs/realm_chain_test_util.h"
#include "vsync/realm/destroy_fill.h"

namespace tavry::orgs {
namespace {

class DestroyRekeyTest : public testing::Test {
 protected:
  // The owner's device moves the organisation to its next generation, keeping the one before,
  // and the home node keeps the chain that names the new generation's list key.
  void SetUp() override {
    const TestChain chain(org_.acme.realm, 2);
    for (const gob::Bytes& record : chain.Json()) {
      ASSERT_TRUE(org_.node->lists().PutRecord(chain.list(), record).ok());
    }
    prev_ = chain.realms[0];
    now_ = chain.realms[1];
    ASSERT_TRUE(
        identity::UpdatePersonSet(*org_.acme.person, org_.acme.root(), [&](vsync::PersonSet& set) {
          vsync::RealmEntry e = org_.acme.entry;
          e.prev_seed = e.seed;
          e.prev_gen = e.gen;
          e.seed = now_.seed;
          e.gen = now_.gen;
          e.names = now_.names;
          e.root = now_.root;
          set.PutRealm(e);
          return true;
        }).ok());
    owner_ = RealmManager::Of(*org_.acme.person, org_.acme.root(), "acme").value();
    ASSERT_TRUE(owner_->prev().has_value());
  }

  static vsync::RealmDestroyKey Key(const vsync::Hash32& bucket, const vsync::PubKey& pub,
                                    bool granted, uint32_t gen = 0) {
    return {.bucket = bucket,
            .pub = {pub.begin(), pub.end()},
            .granted = granted,
            .cert = {1},
            .gen = gen};
  }
  // Writes `entry` into the register as the rotated owner.
  void Register(const vsync::RealmVaultEntry& entry) {
    ASSERT_TRUE(owner_
                    ->EditDoc([&](RealmDocument& d) {
                      d.doc.vaults[entry.vault] = entry;
                      return true;
                    })
                    .ok());
  }
  uint64_t Grants() const { return org_.node->counters().BucketRequests("grant"); }
  RealmDocument Doc() { return owner_->ReadDoc().value(); }

  ManagedOrg org_;
  vsync::Realm prev_, now_;
  std::optional<RealmManager> owner_;
};

// Only a granted key of the previous generation is sent, and only for an entry with a node; a
// bucket the node refuses keeps its key in the register and stays owed, the other records the
// new key uncertified. A later pass pays the debt without asking again for what went.
TEST_F(DestroyRekeyTest, TheDestroyKeysOfThePreviousGenerationMoveToTheCurrentOne) {
  RegisteredBuckets a(org_, std::string(32, 'a'), 2), b(org_, std::string(32, 'b'), 2),
      c(org_, std::string(32, 'c'), 1);
  const vsync::Hash32 taken = a.entry.buckets[0], refused = a.entry.buckets[1];
  a.entry.destroy = {Key(taken, vsync::DestroyPub(prev_, taken), true),
                     Key(refused, vsync::DestroyPub(prev_, refused), true)};
  a.GrantAtNode(taken, a.entry.destroy[0].pub);
  b.entry.destroy = {Key(b.entry.buckets[0], vsync::DestroyPub(now_, b.entry.buckets[0]), true),
                     Key(b.entry.buckets[1], vsync::DestroyPub(prev_, b.entry.buckets[1]), false)};
  c.entry.node = {};
  c.entry.destroy = {Key(c.entry.buckets[0], vsync::DestroyPub(prev_, c.entry.buckets[0]), true)};
  for (const auto* v : {&a, &b, &c}) Register(v->entry);
  const RealmDocument before = Doc();

  const uint64_t grants = Grants();
  EXPECT_FALSE(ReplaceDestroyKeys(*owner_, before));
  EXPECT_EQ(Grants(), grants + 2);
  const RealmDocument after = Doc();
  const vsync::RealmDestroyKey& moved = after.doc.vaults.at(a.entry.vault).destroy[0];
  EXPECT_TRUE(vsync::SamePub(moved.pub, vsync::DestroyPub(now_, taken)));
  EXPECT_TRUE(moved.granted);
  EXPECT_TRUE(moved.cert.empty());
  EXPECT_GT(after.doc.vaults.at(a.entry.vault).updated_at, a.entry.updated_at);
  EXPECT_EQ(after.doc.vaults.at(a.entry.vault).destroy[1],
            before.doc.vaults.at(a.entry.vault).destroy[1]);
  for (const auto* v : {&b, &c}) {
    EXPECT_EQ(after.doc.vaults.at(v->entry.vault), before.doc.vaults.at(v->entry.vault));
  }
  EXPECT_TRUE(org_.node->buckets().rights().Granted(AtNode(taken), moved.pub));
  EXPECT_FALSE(org_.node->buckets().rights().Granted(AtNode(taken), a.entry.destroy[0].pub));

  a.GrantAtNode(refused, a.entry.destroy[1].pub);
  EXPECT_TRUE(ReplaceDestroyKeys(*owner_, after));
  EXPECT_EQ(Grants(), grants + 3);
  EXPECT_TRUE(vsync::SamePub(Doc().doc.vaults.at(a.entry.vault).destroy[1].pub,
                             vsync::DestroyPub(now_, refused)));
}

// The managers' keys of an older document generation move to the document's: one of the
// current generation, or not the older key's, is passed over; one the node refuses stays owed.
TEST_F(DestroyRekeyTest, TheManagersKeysOfAnOlderDocumentGenerationMoveToTheDocuments) {
  RealmDocument read = Doc();
  const uint32_t old_gen = read.gen, new_gen = (now_.gen << 16) | 1;
  const base::Key32 old_key = *owner_->DocKey(old_gen), new_key = *owner_->DocKey(new_gen);
  RegisteredBuckets v(org_, std::string(32, 'a'), 4);
  const auto& bk = v.entry.buckets;
  const base::Ed25519Pair planted = base::Ed25519Random();
  v.entry.managers = {Key(bk[0], vsync::ManagersPub(old_key, bk[0]), true, old_gen),
                      Key(bk[1], vsync::ManagersPub(new_key, bk[1]), true, new_gen),
                      Key(bk[2], planted.pub, true, old_gen),
                      Key(bk[3], vsync::ManagersPub(old_key, bk[3]), true, old_gen)};
  v.GrantAtNode(bk[0], v.entry.managers[0].pub);
  v.GrantAtNode(bk[2], v.entry.managers[2].pub);
  Register(v.entry);
  read = Doc();
  read.gen = new_gen;  // as the rotation re-sealed it

  const uint64_t grants = Grants();
  EXPECT_FALSE(RekeyManagersDestroy(*owner_, read)) << "the node refused the last bucket";
  EXPECT_EQ(Grants(), grants + 2);
  const std::vector<vsync::RealmDestroyKey> after = Doc().doc.vaults.at(v.entry.vault).managers;
  EXPECT_TRUE(vsync::SamePub(after[0].pub, vsync::ManagersPub(new_key, bk[0])));
  EXPECT_EQ(after[0].gen, new_gen);
  EXPECT_TRUE(after[0].granted);
  EXPECT_TRUE(after[0].cert.empty());
  for (size_t i : {1u, 2u, 3u}) EXPECT_EQ(after[i], v.entry.managers[i]) << i;
}

}  // namespace
}  // namespace tavry::orgs
