// A vault's organisation claim checked before adoption, against in-process dev nodes that keep
// the organisation's chain (or none, or too short a one), and the nodes a link body has asked.
#include "orgs/claim_admission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/person_lock.h"
#include "orgs/chain_pins.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_chain_test_util.h"

namespace tavry::orgs {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

const vsync::VaultID kVault{0x5a, 0x11, 0x7e};

// A node that no connection reaches: any claim that asks it cannot be checked.
const vsync::NodeRef kNowhere{"tcp://127.0.0.1:1", 0};

std::string Refusal(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

TEST(AdmitRealmClaim, BytesOfNoClaimFormAreAdmittedWithoutAskingANode) {
  auto rc = [](size_t size, uint8_t version) {
    std::vector<uint8_t> bytes(size, 9);
    bytes[0] = 'R';
    bytes[1] = 'C';
    bytes[2] = version;
    return bytes;
  };
  const std::vector<uint8_t> cases[] = {{}, std::vector<uint8_t>(100, 1), rc(199, 3), rc(311, 2)};
  for (const std::vector<uint8_t>& claim : cases) {
    SCOPED_TRACE(claim.size());
    EXPECT_FALSE(ReadClaimForm(claim));
    EXPECT_TRUE(AdmitRealmClaim(claim, {kNowhere}, kVault).ok());
  }
}

// Generation 0's key outlives the owners who held it: its claim is checked against the chain too.
TEST(AdmitRealmClaim, AGenerationZeroClaimIsCheckedAgainstTheChain) {
  TestChain acme(FoundingOf("generation 0 claims"));
  std::vector<uint8_t> valid = acme.realms[0].ClaimVault(kVault);
  std::vector<uint8_t> forged = valid;
  forged.back() ^= 1;
  ASSERT_EQ(ReadClaimForm(valid)->realm, acme.realm());

  auto unchecked = AdmitRealmClaim(valid, {kNowhere}, kVault);  // no pin, no node
  ASSERT_FALSE(unchecked.ok());
  EXPECT_TRUE(base::Is(unchecked.error(), ErrRealmUnchecked));
  EXPECT_FALSE(PinOf(acme.realm()));

  ChainNode node;
  node.Keep(acme);
  EXPECT_EQ(Refusal(AdmitRealmClaim(forged, {node.ref()}, kVault)), ErrRealmNotListed.Text());
  ASSERT_TRUE(PinOf(acme.realm()));  // the chain read is pinned whatever the claim
  EXPECT_EQ(Refusal(AdmitRealmClaim(valid, {node.ref()}, kVault)), "");
  EXPECT_EQ(Refusal(AdmitRealmClaim(forged, {node.ref()}, kVault)), ErrRealmNotListed.Text());
  EXPECT_EQ(Refusal(AdmitRealmClaim(valid, {node.ref()}, vsync::VaultID{1})),
            ErrRealmNotListed.Text());  // another vault's claim

  // Once the organisation moved on, generation 0 speaks only for the vaults it still lists.
  acme.Add();
  node.Keep(acme);
  EXPECT_EQ(Refusal(AdmitRealmClaim(valid, {node.ref()}, kVault)), ErrRealmNotListed.Text());
  acme.Add({kVault});
  node.Keep(acme);
  EXPECT_EQ(Refusal(AdmitRealmClaim(valid, {node.ref()}, kVault)), "");
}

TEST(AdmitRealmClaim, NodesShortOfThePinArePassedOverAndTheLastErrorIsReported) {
  TestChain acme(FoundingOf("short nodes"), 5);
  RememberPin(acme.realm(), acme.Pin());  // at 4
  ChainNode behind, also_behind, current;
  behind.Keep(acme, 4);
  also_behind.Keep(acme, 4);
  current.Keep(acme);
  const std::vector<uint8_t> claim = acme.realms[4].ClaimVault(kVault);

  auto refused = AdmitRealmClaim(claim, {behind.ref(), {}, also_behind.ref()}, kVault);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrRealmUnchecked));
  EXPECT_THAT(refused.error().Text(), StartsWith(ErrRealmUnchecked.Text() + ": "));
  EXPECT_THAT(
      refused.error().Text(),
      EndsWith(also_behind.ref().addr + "'s chain stops at generation 3 and the realm is at 4"));
  EXPECT_EQ(Refusal(AdmitRealmClaim(claim, {behind.ref(), current.ref()}, kVault)), "");
  EXPECT_EQ(Refusal(AdmitRealmClaim(claim, {}, kVault)),
            ErrRealmUnchecked.Text() + ": " + kNoChainNodeText);
}

// A claim of a later generation against chains that end at it, past it, and short of it.
TEST(AdmitRealmClaim, ALaterGenerationSpeaksWhileNewestOrWhileListed) {
  TestChain acme(FoundingOf("later claims"), 6);
  const std::vector<uint8_t> at2 = acme.realms[2].ClaimVault(kVault);
  const std::vector<uint8_t> at5 = acme.realms[5].ClaimVault(kVault);
  ASSERT_EQ(ReadClaimForm(at2)->gen, 2u);
  struct Case {
    const char* name;
    size_t kept;  // records of `acme` at the node
    const std::vector<uint8_t>* claim;
    bool admitted;
  } cases[] = {
      {"generation 2 at a chain ending at 2", 3, &at2, true},
      {"generation 5 at a chain ending at 2", 3, &at5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainNode node;
    node.Keep(acme, c.kept);
    EXPECT_EQ(Refusal(AdmitRealmClaim(*c.claim, {node.ref()}, kVault)),
              c.admitted ? "" : ErrRealmNotListed.Text());
  }
  // Past generation 2: admitted only while generation 3 lists the vault.
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    TestChain grown(FoundingOf(registered ? "later, listed" : "later, unlisted"), 3);
    grown.Add(registered ? std::vector<vsync::VaultID>{kVault} : std::vector<vsync::VaultID>{});
    ChainNode node;
    node.Keep(grown);
    EXPECT_EQ(Refusal(AdmitRealmClaim(grown.realms[2].ClaimVault(kVault), {node.ref()}, kVault)),
              registered ? "" : ErrRealmNotListed.Text());
  }
}

TEST(ChainNodes, TheLinksNodeTheInvitationsHomeAndLiveMembershipsHomesInAddressOrder) {
  TestPerson bea;
  TestChain acme(FoundingOf("chain nodes"));
  const vsync::PubKey realm = acme.realm();
  auto membership = [&](const std::string& org, const std::string& home, std::vector<uint8_t> key,
                        int64_t ended) {
    vsync::Membership m;
    m.org = org;
    m.realm_pub = std::move(key);
    m.home = {home, 7};
    m.ended_at = ended;
    m.updated_at = 1;
    return m;
  };
  std::vector<uint8_t> key(realm.begin(), realm.end()), longer = key;
  longer.push_back(0);
  ASSERT_TRUE(identity::UpdatePersonSet(*bea.person, bea.root(), [&](vsync::PersonSet& set) {
                set.PutMembership(membership("acme", "tls://a.example", key, 0));
                set.PutMembership(membership("acme-old", "tls://0.example", key, 5));
                set.PutMembership(membership("acme-33", "tls://1.example", longer, 0));
                return true;
              }).ok());
  vsync::LinkBody body;
  body.node = "tls://m.example";
  body.ws_port = 443;
  EXPECT_EQ(ChainNodes(*bea.person, bea.root(), body),
            (std::vector<vsync::NodeRef>{{"tls://m.example", 443}}));  // no claim

  body.realm_claim = acme.realms[0].ClaimVault(kVault);
  vsync::RealmInvite join;
  join.home = {"tls://z.example", 0};
  EXPECT_EQ(ChainNodes(*bea.person, bea.root(), body, &join),
            (std::vector<vsync::NodeRef>{
                {"tls://a.example", 7}, {"tls://m.example", 443}, {"tls://z.example", 0}}));
  join.home = {"tls://m.example", 9};  // the link's own node, once
  EXPECT_EQ(ChainNodes(*bea.person, "", body, &join),
            (std::vector<vsync::NodeRef>{{"tls://m.example", 443}}));
}

}  // namespace
}  // namespace tavry::orgs
