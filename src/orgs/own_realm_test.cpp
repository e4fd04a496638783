#include "orgs/own_realm.h"

#include <gtest/gtest.h>

#include "identity/log_lines_test_util.h"
#include "orgs/founding.h"
#include "orgs/owned_org_test_util.h"
#include "vsync/keys/keyring.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/vault_claimers.h"

namespace tavry::orgs {
namespace {

using devhub::DevHub;

std::shared_ptr<const vsync::PersonSet> SetOf(TestPerson& p) {
  return identity::PeekPersonSetLocked(*p.person, p.root()).value();
}

TEST(OwnRealm, MadeOnceAndOnlyByOwnRealmIn) {
  TestPerson p;
  EXPECT_FALSE(PeekOwnRealm(*p.person, p.root()));
  EXPECT_FALSE(base::Lstat(p.root() + "/person.json").ok());  // peeking wrote nothing
  auto made = OwnRealmIn(*p.person, p.root());
  ASSERT_TRUE(made);
  auto fingerprint = SetOf(p)->Fingerprint();
  auto again = OwnRealmIn(*p.person, p.root());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->seed, made->seed);
  EXPECT_EQ(PeekOwnRealm(*p.person, p.root())->seed, made->seed);
  EXPECT_EQ(SetOf(p)->Fingerprint(), fingerprint);
  EXPECT_FALSE(OwnRealmIn(*p.person, ""));
}

TEST(OwnRealm, AServicesEntryIsNeverTheOwnOrganisation) {
  DevHub hub;
  OwnedOrg acme(hub, "acme", {});
  EXPECT_FALSE(PeekOwnRealm(*acme.person, acme.root()));
  auto own = OwnRealmIn(*acme.person, acme.root());
  ASSERT_TRUE(own);
  EXPECT_NE(own->seed, acme.realm.seed);
  EXPECT_EQ(SetOf(acme)->realms.size(), 2u);
}

TEST(RealmClaim, OnlyAClaimOnThisVault) {
  vsync::Realm realm{base::Key32(base::Sha256Parts({base::Bytes("r")})), 0, {}, {}};
  vsync::RealmVaultClaimer claimer(realm);
  auto claimed = vsync::NewVaultIn(&claimer);
  ASSERT_TRUE(claimed.ok());
  EXPECT_EQ(RealmClaimOf(*claimed->ring), realm.ID32());
  auto other = vsync::NewVaultIn(nullptr);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(RealmClaimOf(*other->ring));
  // The first vault's claim in the second vault's key file.
  vsync::KeyringFile file = other->file;
  file.realm_claim = claimed->file.realm_claim;
  auto moved = vsync::Open(file, other->device);
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_FALSE(RealmClaimOf(**moved));
}

TEST(SettleRealm, FindsTakesOrMakesTheOwnedEntry) {
  DevHub hub;
  OwnedOrg acme(hub, "acme", {});
  // Held already.
  auto held = SettleRealm(*acme.person, acme.root(), "elsewhere", "acme", false, nullptr);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->seed, acme.realm.seed);
  EXPECT_FALSE(SettleRealm(*acme.person, acme.root(), hub.URL(), "", false, nullptr));
  EXPECT_FALSE(SettleRealm(*acme.person, "", hub.URL(), "acme", false, nullptr));

  TestPerson bea;
  vsync::RealmEntry owners = acme.entry;
  struct Case {
    const char* name;
    uint32_t gen;
    bool seeded;
    bool settles;
  };
  for (const Case& c : {Case{"later generation", 1, true, false}, Case{"no seed", 0, false, false},
                        Case{"taken", 0, true, true}}) {
    owners.gen = c.gen;
    owners.seed = c.seeded ? acme.realm.seed : base::Key32();
    auto got = SettleRealm(*bea.person, bea.root(), hub.URL(), "acme", false, &owners);
    ASSERT_EQ(got.has_value(), c.settles) << c.name;
    if (got) {
      EXPECT_EQ(got->seed, acme.realm.seed);
    }
  }
  // Another organisation's recorded entry plays no part: a new one is made.
  auto made = SettleRealm(*bea.person, bea.root(), hub.URL() + "/", "globex", false, &owners);
  ASSERT_TRUE(made);
  EXPECT_NE(made->seed, acme.realm.seed);
  EXPECT_EQ(made->hub, hub.URL());
  auto own = SettleRealm(*bea.person, bea.root(), "", "own", true, nullptr);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->hub.empty() && own->org.empty());
  EXPECT_EQ(PeekOwnRealm(*bea.person, bea.root())->seed, own->seed);
}

class FoundingTest : public ::testing::Test {
 protected:
  std::string FoundInFile() { return vault_.hidden() + "/found-in.json"; }
  // Makes `p` an admin of acme whose claim certificate runs until `until`.
  void MakeAdmin(TestPerson& p, int64_t until) {
    vsync::Membership m = acme_.membership;
    m.member = "admin-1";
    m.role = "admin";
    m.grant = vsync::RealmGrant{};
    m.grant->realm_pub = acme_.realm.ID();
    m.grant->claim_cert = std::vector<uint8_t>(64, 7);
    m.grant->claim_until = until;
    m.updated_at = reconcile::StampAfter(0);
    ASSERT_TRUE(identity::UpdatePersonSet(*p.person, p.root(), [&](vsync::PersonSet& set) {
                  return set.PutMembership(m);
                }).ok());
  }

  DevHub hub_;
  OwnedOrg acme_{hub_, "acme", {}};
  reconcile::TestDir vault_;
};

TEST_F(FoundingTest, AnOwnerFoundsThereWithoutAMembership) {
  ASSERT_TRUE(identity::UpdatePersonSet(*acme_.person, acme_.root(), [](vsync::PersonSet& set) {
                set.memberships.clear();
                return true;
              }).ok());
  ASSERT_TRUE(FoundIn(*acme_.person, vault_.root(), " https://other.example// ", "acme").ok());
  EXPECT_EQ(*base::ReadFile(FoundInFile()), R"({"hub":"https://other.example","customer":"acme"})");
  EXPECT_EQ(base::Lstat(FoundInFile())->st_mode & 0777, 0600u);

  PersonRealms realms(acme_.person);
  auto keys = reconcile::LoadOrInitKeyring(vault_.hidden(), &realms);
  ASSERT_TRUE(keys.ok()) << keys.error().Text();
  EXPECT_EQ(RealmClaimOf(*keys->ring), acme_.realm.ID32());
  EXPECT_FALSE(base::Lstat(FoundInFile()).ok());
}

TEST_F(FoundingTest, NoChoiceFoundsInTheOwnOrganisation) {
  ASSERT_TRUE(FoundIn(*acme_.person, vault_.root(), hub_.URL(), "").ok());
  EXPECT_FALSE(base::Lstat(FoundInFile()).ok());
  PersonRealms realms(acme_.person);
  auto keys = reconcile::LoadOrInitKeyring(vault_.hidden(), &realms);
  ASSERT_TRUE(keys.ok());
  auto own = PeekOwnRealm(*acme_.person, acme_.root());
  ASSERT_TRUE(own);
  EXPECT_EQ(RealmClaimOf(*keys->ring), own->ID32());
}

TEST_F(FoundingTest, AnAdminFoundsOnlyWhileTheClaimCertificateRuns) {
  TestPerson admin;
  MakeAdmin(admin, reconcile::StampAfter(0) + 3'600'000);
  auto claimer = FoundingClaimer(*admin.person, admin.root(), hub_.URL(), "acme");
  ASSERT_NE(claimer, nullptr);
  EXPECT_NE(dynamic_cast<vsync::AdminVaultClaimer*>(claimer.get()), nullptr);
  ASSERT_TRUE(FoundIn(*admin.person, vault_.root(), hub_.URL(), "acme").ok());

  // The certificate runs out before the keys are minted: the record is ignored, and logged.
  MakeAdmin(admin, 1);
  identity::LogLines log;
  EXPECT_EQ(FoundingRealm(*admin.person, vault_.hidden()), nullptr);
  EXPECT_EQ(log.Count("[identity] the organization this vault was to be founded in is not this "
                      "person's; founding it in their own"),
            1);
  reconcile::TestDir later;
  EXPECT_FALSE(FoundIn(*admin.person, later.root(), hub_.URL(), "acme").ok());
  EXPECT_FALSE(base::Lstat(later.hidden() + "/found-in.json").ok());
}

TEST_F(FoundingTest, PlainMembersAndOwnersWithoutTheEntryHaveNoClaimer) {
  for (const char* role : {"member", "owner"}) {
    TestPerson p;
    vsync::Membership m = acme_.membership;
    m.role = role;
    ASSERT_TRUE(identity::UpdatePersonSet(*p.person, p.root(), [&](vsync::PersonSet& set) {
                  return set.PutMembership(m);
                }).ok());
    EXPECT_EQ(FoundingClaimer(*p.person, p.root(), hub_.URL(), "acme"), nullptr) << role;
  }
  ASSERT_TRUE(atomicfile::WriteFile(FoundInFile(), "not json", 0600).ok());
  identity::LogLines log;
  EXPECT_EQ(FoundingRealm(*acme_.person, vault_.hidden()), nullptr);
  EXPECT_EQ(log.Count("[identity]"), 0);
}

}  // namespace
}  // namespace tavry::orgs
