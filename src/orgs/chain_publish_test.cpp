// An owner's device publishing the organisation's chain at every node of its list, and carrying
// it to a claimed vault's node, against in-process dev nodes and a dev hub; some nodes lie.
#include "orgs/chain_publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "devhub/devhub.h"
#include "identity/log_lines_test_util.h"
#include "orgs/chain_carry.h"
#include "orgs/chain_pins.h"
#include "orgs/claim_admission.h"
#include "orgs/own_realm.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_chain_test_util.h"
#include "orgs/verified_chain.h"

namespace tavry::orgs {
namespace {

using ::testing::HasSubstr;

const vsync::VaultID kLive{0x11}, kRemoved{0x22};

class ChainPublishTest : public ::testing::Test {
 protected:
  // Each test its own organisation: pins are kept for the whole process.
  ChainPublishTest()
      : org_(std::string("acme ") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        acme_(hub_, org_, home_.ref()) {}

  RealmManager Manager() { return *RealmManager::Of(*acme_.person, acme_.root(), org_); }
  // The people document lists `other` among the organisation's nodes and registers two vaults,
  // one of them removed.
  void ListNodeAndVaults() {
    auto edited = Manager().EditDoc([&](RealmDocument& d) {
      d.doc.nodes = {other_.ref()};
      d.doc.vaults[base::Hex(kLive)].vault = base::Hex(kLive);
      d.doc.vaults[base::Hex(kRemoved)].vault = base::Hex(kRemoved);
      d.doc.vaults[base::Hex(kRemoved)].removed = 1;
      return true;
    });
    ASSERT_TRUE(edited.ok()) << edited.error().Text();
  }
  // This owner's entry at generation `gen` of `chain`, keeping the generation before it (whose
  // keys opened the people document written so far).
  void MoveTo(const TestChain& chain, uint32_t gen) {
    auto moved = identity::UpdatePersonSet(*acme_.person, acme_.root(), [&](vsync::PersonSet& set) {
      for (vsync::RealmEntry& e : set.realms) {
        if (e.org != org_) continue;
        e.seed = chain.realms[gen].seed;
        e.gen = gen;
        e.names = {chain.realm(), chain.list()};
        e.root = chain.realms[0].seed;
        e.prev_seed = chain.realms[gen - 1].seed;
        e.prev_gen = gen - 1;
      }
      return true;
    });
    ASSERT_TRUE(moved.ok());
  }
  base::Result<void> Publish() {
    return PublishRealmChain(*acme_.person, acme_.root(), acme_.membership);
  }
  uint64_t Puts() const { return home_.Puts() + other_.Puts(); }

  ChainNode home_, other_;
  devhub::DevHub hub_;
  const std::string org_;
  OwnedOrg acme_;
  identity::LogLines log_;
};

TEST_F(ChainPublishTest, GenerationZeroIsMintedOnceAndReachesEveryNode) {
  ASSERT_NO_FATAL_FAILURE(ListNodeAndVaults());
  auto published = Publish();
  ASSERT_TRUE(published.ok()) << published.error().Text();
  EXPECT_EQ(log_.Count("[sync] realm: Owner of " + org_ + "'s plan published its generation 0"), 1);
  for (const ChainNode* node : {&home_, &other_}) {
    auto read = VerifiedChain(node->ref(), 0, nullptr, acme_.realm.ListID());
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(read->chain.Head().gen, 0u);
    EXPECT_TRUE(read->chain.Registered(kLive));
    EXPECT_FALSE(read->chain.Registered(kRemoved));
    EXPECT_EQ(PinOf(acme_.realm.ID32()), vsync::PinOf(read->chain));
  }
  const uint64_t puts = Puts();
  ASSERT_TRUE(Publish().ok());
  EXPECT_EQ(Puts(), puts);
  EXPECT_EQ(log_.Count("published its generation 0"), 1);
}

TEST_F(ChainPublishTest, NoChainIsInventedPastGenerationZero) {
  TestChain later(acme_.realm, 3);
  ASSERT_NO_FATAL_FAILURE(MoveTo(later, 2));
  auto minted = MintGeneration0(Manager(), vsync::RealmDoc{});
  ASSERT_FALSE(minted.ok());
  EXPECT_EQ(minted.error().Text(), kPastGeneration0Text);
  EXPECT_FALSE(Publish().ok());
  EXPECT_EQ(Puts(), 0u);
  EXPECT_EQ(log_.Count("published its generation 0"), 0);
}

TEST_F(ChainPublishTest, AnAdminsMembershipDoesNothing) {
  TestPerson admin;
  vsync::Membership m = acme_.membership;
  m.role = "admin";
  ASSERT_TRUE(identity::UpdatePersonSet(*admin.person, admin.root(), [&](vsync::PersonSet& set) {
                set.PutMembership(m);
                return true;
              }).ok());
  EXPECT_TRUE(PublishRealmChain(*admin.person, admin.root(), m).ok());
  EXPECT_EQ(home_.Gets() + home_.Puts(), 0u);
}

TEST_F(ChainPublishTest, ANodeMissingTheLastGenerationGetsOnlyThat) {
  ASSERT_NO_FATAL_FAILURE(ListNodeAndVaults());
  TestChain chain(acme_.realm, 2);
  home_.Keep(chain);
  other_.Keep(chain, 1);
  ASSERT_NO_FATAL_FAILURE(MoveTo(chain, 1));
  const uint64_t before = other_.Puts();
  auto published = Publish();
  ASSERT_TRUE(published.ok()) << published.error().Text();
  EXPECT_EQ(other_.Puts() - before, 1u);
  EXPECT_EQ(other_.Held(chain), 2u);
  EXPECT_EQ(PinOf(acme_.realm.ID32())->gen, 1u);
}

// A home node that answers a fork of the chain this device pinned, or another organisation's
// sound chain: nothing is copied anywhere, and the good copy stays.
TEST_F(ChainPublishTest, ALyingHomeNodesChainIsNotCopied) {
  ASSERT_NO_FATAL_FAILURE(ListNodeAndVaults());
  TestChain chain(acme_.realm, 2);
  other_.Keep(chain);
  RememberPin(acme_.realm.ID32(), chain.Pin());
  TestChain fork(acme_.realm, 1);
  fork.Add().Add();
  TestChain stranger(FoundingOf("stranger of " + org_), 3);
  const std::string addr = home_.ref().addr;
  struct Case {
    const TestChain* served;
    std::string error;
  } cases[] = {{&fork, addr + "'s chain is not the one this device holds"},
               {&stranger, addr + "'s chain is another realm's"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    home_.node->lists().ServeChain(c.served->Json());
    const uint64_t puts = Puts();
    auto published = Publish();
    EXPECT_EQ(published.ok() ? "" : published.error().Text(), c.error);
    EXPECT_EQ(Puts(), puts);

    const std::string line = "[sync] realm: the plan's chain at Team's node: ";
    const int lines = log_.Count(line);
    CarryRealmChain(*acme_.person, acme_.root(),
                    {acme_.realm.ClaimVault(kLive), other_.ref(), "Team"});
    EXPECT_EQ(Puts(), puts);
    EXPECT_EQ(log_.Count(line), lines + 1);
    EXPECT_THAT(log_.Last(line), HasSubstr(c.error));
  }
  EXPECT_EQ(VerifiedChain(other_.ref(), 1, nullptr, chain.list())->records, chain.records);
}

TEST_F(ChainPublishTest, TheChainIsCarriedToAClaimedVaultsOwnNodeOnly) {
  TestChain chain(acme_.realm, 2);
  home_.Keep(chain);
  const std::vector<uint8_t> claim = acme_.realm.ClaimVault(kLive);
  CarryRealmChain(*acme_.person, acme_.root(), {claim, home_.ref(), "At home"});
  EXPECT_EQ(Puts(), 0u);
  CarryRealmChain(*acme_.person, acme_.root(), {{}, other_.ref(), "Unclaimed"});
  EXPECT_EQ(other_.Held(chain), 0u);
  CarryRealmChain(*acme_.person, acme_.root(), {claim, other_.ref(), "Team"});
  EXPECT_EQ(other_.Held(chain), 2u);
  EXPECT_EQ(log_.Count("[sync] realm:"), 0);
}

// The own organisation has no membership service to keep its chain: without generation 0 at the
// vault's node, a joiner could check no claim of a vault this person made.
TEST_F(ChainPublishTest, TheOwnOrganisationsFirstGenerationIsKeptAtTheVaultsNodeOnce) {
  const std::optional<vsync::Realm> own = OwnRealmIn(*acme_.person, acme_.root());
  ASSERT_TRUE(own);
  const std::vector<uint8_t> claim = own->ClaimVault(kLive);
  EXPECT_TRUE(base::Is(AdmitRealmClaim(claim, {other_.ref()}, kLive).error(), ErrRealmUnchecked));

  CarryRealmChain(*acme_.person, acme_.root(), {claim, other_.ref(), "Mine"});
  const uint64_t puts = Puts();
  EXPECT_EQ(puts, 1u);
  EXPECT_TRUE(AdmitRealmClaim(claim, {other_.ref()}, kLive).ok());
  EXPECT_EQ(AdmitRealmClaim(claim, {other_.ref()}, kRemoved).error().Text(),
            ErrRealmNotListed.Text());
  CarryRealmChain(*acme_.person, acme_.root(), {claim, other_.ref(), "Mine"});
  EXPECT_EQ(Puts(), puts);

  // Another person's own organisation is not this device's to mint.
  const vsync::Realm stranger = TestChain(FoundingOf("a stranger's own")).realms[0];
  CarryRealmChain(*acme_.person, acme_.root(), {stranger.ClaimVault(kLive), home_.ref(), "Theirs"});
  EXPECT_EQ(Puts(), puts);
  EXPECT_EQ(log_.Count("[sync] realm:"), 0);
}

}  // namespace
}  // namespace tavry::orgs
