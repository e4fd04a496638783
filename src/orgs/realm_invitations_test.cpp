/*
 * Leaves deliveries in the two inboxes of one member at a dev node and checks what a reading
 * lists, what it takes away and what a dismissal removes. Deliveries are put straight into the
 * node's list store, with no organisation owner involved, and the same store is asked for what is
 * left. The tests derive keys from the member's root secret and invitation key as the code under
 * test does, so both meet at the same addresses.
 */
#include "orgs/realm_invitations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devnode/node.h"
#include "identity/person_lock.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_grant.h"

namespace tavry::orgs {
namespace {

// Bea, a member of acme whose tag stands at the home node and whose invitation box is open.
class RealmInvitationsTest : public ::testing::Test {
 protected:
  RealmInvitationsTest() {
    auto node = devnode::Node::Start(devnode::Options{});
    EXPECT_TRUE(node.ok());
    node_ = std::move(*node);
    // The organisation here is just a seed, enough for the list id that the inboxes are kept
    // under.
    realm_.seed = base::Key32(base::Sha256Parts({base::Bytes("acme")}));
    mine_.hub = "http://127.0.0.1:1";
    mine_.org = "acme";
    mine_.list = realm_.ListID();
    mine_.home = vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0};
    // Makes the tag count as standing at the home node, without which the member inbox is not
    // read.
    mine_.tagged = {mine_.home};
    mine_.role = "member";
    mine_.owner_name = "Ada";
    mine_.invite_key = base::Key32(base::Sha256Parts({base::Bytes("secret")}));
    // An hour ahead, so the invitation box is still open while the test runs.
    mine_.invite_until = base::NowUnixMillis() + 3'600'000;
    mine_.updated_at = reconcile::StampAfter(0);
    EXPECT_TRUE(identity::UpdatePersonSet(*bea_.person, bea_.root(), [&](vsync::PersonSet& set) {
                  set.PutMembership(mine_);
                  return true;
                }).ok());
  }
  // Leaves `item` in Bea's member inbox, or in her invitation box.
  void Leave(bool member_inbox, const std::string& vault, int64_t at) {
    // Two keys are at work: the delivery is sealed to the inbox's box key and filed under its
    // signing key, which Address gives.
    const base::Key32 root = *RootSecret(bea_.root());
    const vsync::InviteBoxKeyset box = vsync::InviteBoxKeys(mine_.invite_key, mine_.list);
    vsync::RealmDelivery d;
    d.vault = vault;
    d.fragment = "f-" + vault;
    d.role = "writer";
    d.at = at;
    auto sealed = vsync::SealRealmDelivery(
        member_inbox ? vsync::MemberBoxKey(root, mine_.list).pub : box.seal.pub, d);
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(node_->lists().Deliver(mine_.list, Address(member_inbox), *sealed).ok());
  }
  vsync::PubKey Address(bool member_inbox) {
    return member_inbox ? MemberKeyOf(*RootSecret(bea_.root()), mine_).pub
                        : PairOf(vsync::InviteBoxKeys(mine_.invite_key, mine_.list).sign).pub;
  }
  // Counts at the store itself, since a reading through RealmInvitations would take the spent
  // items first.
  size_t Held(bool member_inbox) {
    return node_->lists().Mine(mine_.list, Address(member_inbox)).items.size();
  }

  std::unique_ptr<devnode::Node> node_;
  vsync::Realm realm_;
  vsync::Membership mine_;
  TestPerson bea_;
};

TEST_F(RealmInvitationsTest, BothInboxesAreReadNewestFirstSpentItemsTakenAndOneDismissed) {
  const std::string v1(32, '1'), v2(32, '2');
  Leave(true, v1, 1);
  Leave(false, v2, 2);
  Leave(false, v1, 3);  // the same vault again: the member inbox's is shown
  ASSERT_TRUE(node_->lists().Deliver(mine_.list, Address(true), {'n', 'o', 'i', 's', 'e'}).ok());

  std::vector<RealmInvitation> got = RealmInvitations(*bea_.person, bea_.root());
  // Of v1's two deliveries the one with time 1 is shown, so v2 with time 2 comes first although
  // v1's other delivery has time 3.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].vault, v2);
  EXPECT_EQ(got[1].vault, v1);
  EXPECT_EQ(got[1].fragment, "f-" + v1);
  EXPECT_EQ(got[1].customer, "acme");
  EXPECT_EQ(got[1].plan, "Ada");
  EXPECT_EQ(Held(true), 1u);  // what did not open was taken

  // The first text is not hex and is refused; the second is a well-formed digest that no item has,
  // and dismissing it succeeds.
  for (auto [hash, error] : {std::pair{std::string("zz"), std::string(kNoSuchInvitationText)},
                             std::pair{std::string(64, '0'), std::string()}}) {
    auto r = DismissRealmInvitation(*bea_.person, bea_.root(), "acme", hash);
    EXPECT_EQ(r.ok() ? "" : r.error().Text(), error) << hash;
  }
  EXPECT_EQ(DismissRealmInvitation(*bea_.person, bea_.root(), "globex", got[1].hash).error().Text(),
            kNotManagerText);
  ASSERT_TRUE(DismissRealmInvitation(*bea_.person, bea_.root(), "acme", got[1].hash).ok());
  EXPECT_EQ(Held(true), 0u);
  // The other delivery of v1 has a digest of its own and outlives the dismissal, next to v2's.
  EXPECT_EQ(Held(false), 2u);
}

// An inbox is read to its first items only, and a sender's texts are cut to what a page shows.
TEST_F(RealmInvitationsTest, AReadingTakesTheFirstItemsAndCutsLongTexts) {
  // Leaves 257 items, one more than a reading takes, each with its own text and so its own digest.
  for (size_t i = 0; i <= kMostInboxItems; ++i) {
    const std::string noise = "noise " + std::to_string(i);
    ASSERT_TRUE(
        node_->lists().Deliver(mine_.list, Address(true), {noise.begin(), noise.end()}).ok());
  }
  // None of the noise opens, so the list is empty while 256 items are taken as spent.
  EXPECT_TRUE(RealmInvitations(*bea_.person, bea_.root()).empty());
  EXPECT_EQ(Held(true), 1u);  // the one past the reading's first items waits for the next

  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\u00e9";  // two bytes each
  vsync::RealmDelivery d;
  d.vault = std::string(32, '3');
  d.vault_name = long_name;
  d.from = std::string(250, 'x');
  d.fragment = "f";
  d.role = "reader";
  auto sealed =
      vsync::SealRealmDelivery(vsync::MemberBoxKey(*RootSecret(bea_.root()), mine_.list).pub, d);
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(node_->lists().Deliver(mine_.list, Address(true), *sealed).ok());
  // This reading also meets the noise item left over, which does not open and adds nothing to the
  // list.
  std::vector<RealmInvitation> got = RealmInvitations(*bea_.person, bea_.root());
  ASSERT_EQ(got.size(), 1u);
  // The limit counts characters and not bytes: 200 characters of two bytes make 400, and the
  // sender's 250 single-byte letters are cut to 200.
  EXPECT_EQ(got[0].vault_name, long_name.substr(0, 400));
  EXPECT_EQ(got[0].from, std::string(200, 'x'));
}

}  // namespace
}  // namespace tavry::orgs
