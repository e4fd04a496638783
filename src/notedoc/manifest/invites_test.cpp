/*
 * Checks that an invitation is recorded and revoked at most once, that Open honours the deadline
 * to the millisecond, and that copies recorded concurrently fold into one record.
 */
#include "notedoc/manifest/invites.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Concurrently;

const std::string kLink = "AAECAwQFBgcICQoLDA0ODw";

TEST(InvitesTest, RecordedOnceAndRevokedOnce) {
  Doc doc = Doc::New();
  EXPECT_FALSE(PutInvite(doc, "", "writer", "by", 1, 0, "").value());
  EXPECT_TRUE(PutInvite(doc, kLink, "writer", "by", 100, 5000, "").value());
  // All arguments but the link differ, yet the call is refused and the record compared below is
  // still the first one.
  EXPECT_FALSE(PutInvite(doc, kLink, "owner", "other", 200, 0, "p").value());
  Invite want{kLink, "writer", "by", 100, 5000, 0, ""};
  EXPECT_EQ(Invites(doc).at(kLink), want);
  EXPECT_FALSE(RevokeInvite(doc, "unknown", 300).value());
  EXPECT_TRUE(RevokeInvite(doc, kLink, 300).value());
  EXPECT_FALSE(RevokeInvite(doc, kLink, 400).value());
  EXPECT_EQ(Invites(doc).at(kLink).revoked_at, 300);
  // Time 0 lies before the revocation at 300, yet the link is closed: Open asks whether a
  // revocation is recorded, not when it happened.
  EXPECT_FALSE(Invites(doc).at(kLink).Open(0));
  // Two calls wrote and four were refused, so exactly two commit messages are expected.
  EXPECT_EQ(testing::Messages(doc), std::vector<std::string>(2, "scope.membership"));
}

TEST(InvitesTest, OpenUpToItsDeadline) {
  Invite inv{.link = kLink,
             .role = "reader",
             .by = "",
             .at = 0,
             .redeem_by = 5000,
             .revoked_at = 0,
             .person = ""};
  EXPECT_TRUE(inv.Open(5000));
  EXPECT_FALSE(inv.Open(5001));
  inv.redeem_by = 0;
  EXPECT_TRUE(inv.Open(1'000'000'000'000));
}

// The same link recorded on two devices at once: two copies of its map fold.
TEST(InvitesTest, ConcurrentCopiesFold) {
  struct Case {
    int64_t a_deadline, b_deadline, want_deadline;
    Role a_role, b_role, want_role;
  };
  // A deadline on one side only, then on both sides with the earlier one second, then on neither.
  const Case cases[] = {
      {0, 5000, 5000, "writer", "reader", "reader"},
      {9000, 5000, 5000, "reader", "writer", "reader"},
      {0, 0, 0, "admin", "admin", "admin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_deadline);
    Doc base = Doc::New();
    for (Doc& doc : Concurrently(
             base,
             [&](Doc& d) {
               ASSERT_TRUE(PutInvite(d, kLink, c.a_role, "x", 10, c.a_deadline, "").ok());
             },
             [&](Doc& d) {
               ASSERT_TRUE(PutInvite(d, kLink, c.b_role, "", 20, c.b_deadline, "p").ok());
             })) {
      Invite got = Invites(doc).at(kLink);
      EXPECT_EQ(got.redeem_by, c.want_deadline);
      EXPECT_EQ(got.role, c.want_role);
      // The later of 10 and 20 wins. The inviter and the person are each set on one side only, so
      // the fold has to fill them across copies.
      EXPECT_EQ(got.at, 20);
      EXPECT_EQ(got.by, "x");
      EXPECT_EQ(got.person, "p");
    }
  }
}

}  // namespace
}  // namespace tavry::notedoc
