/*
 * Runs the front end's entries against a development hub with two people, then with a person who
 * has no identity folder. The first test is one sequence in which later steps rely on earlier
 * ones: the invitation made as Ada is previewed, redeemed and finally left by Bea, with the hub's
 * roster checked from Ada's side. The second pins which entries answer empty and which refuse.
 */
#include "orgs/front_entries.h"

#include <gtest/gtest.h>

#include "hubaccount/members.h"
#include "orgs/joining.h"
#include "orgs/owned_org_test_util.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {
namespace {

using devhub::DevHub;
using hubaccount::HubClient;

// A invites B through the hub and a sealed link; B previews, joins, lists and leaves.
TEST(TwoPeople, AnInvitationLinkTakesBIntoAsOrganisationAndOutAgain) {
  DevHub hub;
  OwnedOrg ada(hub, "acme", {"127.0.0.1", 7000});
  TestPerson bea;

  // The empty role carries through to the preview, while the membership gained by joining says
  // "member".
  auto made = HubClient(hub.URL(), ada.membership.credential).MemberInviteAs(7, "");
  ASSERT_TRUE(made.ok()) << made.error().Text();
  // Filled by position: the 0 is the inbox's closing time, meaning no inbox, and the empty string
  // before "Ada" is the role.
  vsync::RealmInvite invite{hub.URL(),
                            made->secret,
                            made->id,
                            ada.realm.ListID(),
                            ada.membership.tag_key,
                            "acme",
                            0,
                            ada.membership.home,
                            ada.realm.ID(),
                            "",
                            "Ada"};
  auto link = invite.Link("tavry.example", "pass word");
  ASSERT_TRUE(link.ok());

  // Opening a sealed link without its password has an error of its own, so a caller can tell it
  // from a broken link and ask for one.
  auto closed = PreviewRealmInvite(*bea.person, *link, "");
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(base::Is(closed.error(), vsync::ErrInviteNeedsPassword));
  auto preview = PreviewRealmInvite(*bea.person, *link, "pass word");
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  EXPECT_EQ(preview->customer, "acme");
  EXPECT_EQ(preview->owner, "Ada");
  EXPECT_EQ(preview->role, "");  // as the invitation has it
  EXPECT_FALSE(preview->member);

  auto joined = JoinRealm(*bea.person, *link, "pass word");
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(*joined, (MembershipView{"acme", hub.URL(), "Ada", "member"}));
  EXPECT_EQ(Memberships(*bea.person), std::vector<MembershipView>{*joined});
  // The same link still previews after it was redeemed; what changes is the flag, read from Bea's
  // own set.
  EXPECT_TRUE(PreviewRealmInvite(*bea.person, *link, "pass word")->member);
  auto roster = HubClient(hub.URL(), ada.membership.credential).Members();
  ASSERT_TRUE(roster.ok());
  // Ada and Bea; leaving must bring this back to 1 at the hub, besides emptying Bea's own list.
  EXPECT_EQ(roster->members.size(), 2u);

  ASSERT_TRUE(LeavePlan(*bea.person, "acme").ok());
  EXPECT_TRUE(Memberships(*bea.person).empty());
  EXPECT_EQ(HubClient(hub.URL(), ada.membership.credential).Members()->members.size(), 1u);
}

// A default context has no identity folder, so PersonDir yields an empty string throughout.
TEST(FrontEntries, WithoutAnIdentityFolder) {
  reconcile::PersonContext nobody;
  EXPECT_TRUE(Memberships(nobody).empty());
  vsync::RealmInvite invite{"https://hub.example", "s", "i", {1}, {}, "acme", 0, {}, {}, "", ""};
  auto link = invite.Link("", "");
  ASSERT_TRUE(link.ok());
  auto preview = PreviewRealmInvite(nobody, *link, "");
  ASSERT_TRUE(preview.ok());
  EXPECT_FALSE(preview->member);
  auto joined = JoinRealm(nobody, *link, "");
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().Text(), "this build keeps no person set, so it cannot pair a device");
  EXPECT_TRUE(base::Is(LeavePlan(nobody, "acme").error(), ErrNoPersonSet));
  // The link is opened before the folder matters, so a bad link is reported as such here too.
  EXPECT_TRUE(base::Is(JoinRealm(nobody, "not a link", "").error(), vsync::ErrNotRealmInvite));
}

}  // namespace
}  // namespace tavry::orgs
