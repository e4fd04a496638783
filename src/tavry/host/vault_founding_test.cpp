// A new vault is founded in the organisation chosen for it when this person may found vaults
// there, and otherwise in the person's own organisation.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "identity/log_lines_test_util.h"
#include "identity/person_lock.h"
#include "orgs/own_realm.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_host_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using testing::HostTest;

// Checks which realm claims a newly made vault. OwnAcme puts a realm into the person's set, the
// test names an organisation through FoundNextVaultIn, and ClaimOfNew then makes the vault and
// reads the claim from its coordinator. That order matters, as the choice is taken when the vault
// is made.
class VaultFoundingTest : public HostTest {
 protected:
  // The person owns "acme"; its key material.
  vsync::Realm OwnAcme() {
    const std::string dir = identity_->IdentityDir().value();
    std::filesystem::create_directories(dir);
    vsync::RealmEntry acme;
    acme.hub = "https://hub.example";
    acme.org = "acme";
    // A seed hashed from fixed text gives the same key material on each run.
    acme.seed = base::Key32(base::Sha256Parts({base::Bytes("acme")}));
    acme.created_at = 1;
    EXPECT_TRUE(identity::UpdatePersonSet(*Svc().person(), dir, [&](vsync::PersonSet& set) {
                  return set.PutRealm(acme);
                }).ok());
    return acme.Realm();
  }
  std::optional<vsync::PubKey> ClaimOfNew(const std::string& name) {
    EXPECT_TRUE(Svc().folders().CreateVault({}, Folder(name)).ok());
    auto c = Svc().CoordinatorWait({}, 30s).coord;
    EXPECT_NE(c, nullptr);
    // EXPECT_NE does not end the function, so this return keeps the null pointer from being used;
    // the empty claim then fails the caller's comparison.
    if (c == nullptr) return std::nullopt;
    EXPECT_FALSE(base::Lstat(c->Root() + "/.tavry/found-in.json").ok());
    return orgs::RealmClaim(*c);
  }
};

TEST_F(VaultFoundingTest, TheChosenOrganisationClaimsTheVault) {
  const vsync::Realm acme = OwnAcme();
  Svc().folders().FoundNextVaultIn(" https://elsewhere.example/ ", "acme");
  EXPECT_EQ(ClaimOfNew("Team"), acme.ID32());
}

TEST_F(VaultFoundingTest, AnOrganisationThisPersonCannotFoundInLeavesTheirOwn) {
  (void)OwnAcme();
  // Must exist before the vault is made, to catch the line counted below.
  identity::LogLines log;
  // Same hub as acme's entry, but "globex" was never put in the person's set.
  Svc().folders().FoundNextVaultIn("https://hub.example", "globex");
  auto claim = ClaimOfNew("Mine");
  EXPECT_EQ(log.Count("[identity] founding the vault in the organization's realm: "), 1);
  auto own = orgs::PeekOwnRealm(*Svc().person(), identity_->IdentityDir().value());
  ASSERT_TRUE(own);
  EXPECT_EQ(claim, own->ID32());
}

}  // namespace
}  // namespace tavry
