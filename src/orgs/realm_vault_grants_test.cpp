/*
 * Runs the form check alone over a table of ids and roles, then gives grants in an organisation
 * built by the fixture. SetUp adds a live vault, a struck vault, a present person and a removed
 * one, so that each refusal has something to hit. The tests compare the document's rev before and
 * after to tell a write from no write.
 */
#include "orgs/realm_vault_grants.h"

#include <gtest/gtest.h>

#include <string>

#include "orgs/owned_org_test_util.h"

namespace tavry::orgs {
namespace {

// 31 letters and one digit make 32 characters; the cases below drop or append one to get 31 and
// 33.
const std::string kVault = std::string(31, 'a') + "0";

TEST(RealmVaultGrants, OnlyVaultIdsAndReadingOrWritingPass) {
  struct Case {
    std::string vault, role, error;
  };
  for (const Case& c : {
           Case{kVault, "reader", ""},
           Case{kVault, "writer", ""},
           Case{kVault, "", ""},
           Case{"ABCDEF" + kVault.substr(6), "reader", ""},  // the register refuses it later
           Case{kVault, "admin", kGrantRoles},
           Case{kVault, "Writer", kGrantRoles},
           Case{kVault, "editor", kGrantRoles},
           Case{kVault.substr(1), "reader", "\"" + kVault.substr(1) + "\" is not a vault"},
           Case{kVault + "a", "reader", "\"" + kVault + "a\" is not a vault"},
           Case{kVault.substr(1) + "g", "reader", "\"" + kVault.substr(1) + "g\" is not a vault"},
           Case{kVault.substr(1) + "\n", "reader",
                "\"" + kVault.substr(1) + "\\n\" is not a vault"},
       }) {
    base::Result<void> checked = ValidGrants({{c.vault, c.role}});
    // An ok result maps to the empty string, so a case with an empty error is one that must pass.
    EXPECT_EQ(checked.ok() ? "" : checked.error().Text(), c.error) << c.vault << " " << c.role;
  }
}

class SetRealmVaultAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vsync::RealmVaultEntry live, struck;
    live.vault = kVault;
    struck.vault = std::string(32, 'b');
    struck.removed = 1;
    org_.Register(live);
    org_.Register(struck);
    ASSERT_TRUE(org_.manager
                    .EditDoc([](RealmDocument& d) {
                      d.Put(d.Person("pat"));
                      vsync::RealmPerson gone = d.Person("gone");
                      // Put into the document rather than left out, so "gone" reaches the
                      // Removed() check while "nobody" already fails the lookup.
                      gone.removed_at = 1;
                      d.Put(gone);
                      return true;
                    })
                    .ok());
  }
  base::Result<void> Set(const std::string& invite, const std::string& vault,
                         const std::string& role) {
    return SetRealmVaultAccess(*org_.acme.person, org_.acme.root(), "acme", invite, vault, role);
  }
  RealmDocument Doc() { return org_.manager.ReadDoc().value(); }

  ManagedOrg org_;
};

TEST_F(SetRealmVaultAccessTest, AGrantIsRecordedOnceAndTakenBackWithANewTime) {
  ASSERT_TRUE(Set("pat", kVault, "writer").ok());
  const RealmDocument once = Doc();
  const vsync::RealmVaultGrant given = once.doc.people.at("pat").vaults.at(kVault);
  EXPECT_EQ(given.role, "writer");
  EXPECT_GT(given.at, 0);
  EXPECT_EQ(once.doc.ChangedFor(kVault), given.at);

  ASSERT_TRUE(Set("pat", kVault, "writer").ok());
  EXPECT_EQ(Doc().rev, once.rev);  // the same role again writes nothing

  ASSERT_TRUE(Set("pat", kVault, "").ok());
  // Taking access back keeps the grant with an empty role instead of erasing it, so at() still
  // finds it.
  const vsync::RealmVaultGrant back = Doc().doc.people.at("pat").vaults.at(kVault);
  EXPECT_EQ(back.role, "");
  // Not strictly greater, because both writes can fall within the same millisecond.
  EXPECT_GE(back.at, given.at);
}

TEST_F(SetRealmVaultAccessTest, OnlyPeopleOnThePlanAndItsLiveVaultsTakeGrants) {
  const uint64_t rev = Doc().rev;
  struct Case {
    std::string invite, vault, error;
  };
  for (const Case& c : {
           Case{"nobody", kVault, kPersonNotOnPlan},
           Case{"gone", kVault, kPersonNotOnPlan},
           Case{"pat", std::string(32, 'c'), kVaultNotThePlans},
           Case{"pat", std::string(32, 'b'), kVaultNotThePlans},  // struck
           Case{"pat", std::string(31, 'A') + "0", kVaultNotThePlans},
       }) {
    base::Result<void> set = Set(c.invite, c.vault, "reader");
    ASSERT_FALSE(set.ok()) << c.invite << " " << c.vault;
    EXPECT_EQ(set.error().Text(), c.error) << c.invite << " " << c.vault;
  }
  // One comparison after the loop covers all the cases: a refused grant that wrote the document
  // would have moved its rev.
  EXPECT_EQ(Doc().rev, rev);
}

}  // namespace
}  // namespace tavry::orgs
