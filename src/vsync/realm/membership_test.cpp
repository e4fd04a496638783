/*
 * Checks the lookup by organisation and the merge rules on small records that share the
 * organisation "org1" unless a test changes it. Most merges go through Merged, which runs
 * MergeMembership on a one-element list, so the tests cover the choice between whole replacement
 * and field merge as well as the field rules themselves.
 */
#include "vsync/realm/membership.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/realm/internal/membership_merge.h"

namespace tavry::vsync {
namespace {

// The hub is built from the role before the role is moved away, so `hub` shows which record the
// fields came from: role "admin" gives "hub-admin".
Membership Of(std::string member, int64_t updated_at, std::string role = "member") {
  Membership m;
  m.org = "org1";
  m.hub = "hub-" + role;
  m.member = std::move(member);
  m.role = std::move(role);
  m.updated_at = updated_at;
  return m;
}

// `signs` gets gen + 1 entries, so its size tells whether a whole pin was taken or just its
// number.
RealmChainPin Pin(uint32_t gen) {
  RealmChainPin pin;
  pin.gen = gen;
  pin.signs.resize(gen + 1);
  return pin;
}

// Takes `stored` by value, so a test can merge into the same record repeatedly. The size check
// proves that the incoming record was matched and not appended.
Membership Merged(Membership stored, const Membership& incoming) {
  std::vector<Membership> set = {std::move(stored)};
  internal::MergeMembership(set, incoming);
  EXPECT_EQ(set.size(), 1u);
  return set[0];
}

TEST(Membership, LookUpByOrg) {
  std::vector<Membership> set = {Of("a", 1), Of("b", 2)};
  set[1].org = "org2";
  // A second "org2" record shows that the first match is returned.
  set.push_back(Of("c", 3));
  set[2].org = "org2";
  EXPECT_EQ(MembershipOf(set, "org2")->member, "b");
  EXPECT_FALSE(MembershipOf(set, "Org2"));
  EXPECT_FALSE(MembershipOf({}, "org1"));
}

TEST(MembershipMerge, OtherMemberIdsTheNewerWinsWhole) {
  Membership stored = Of("m1", 10, "admin");
  stored.nodes = {{"a", 0}};
  Membership incoming = Of("m2", 10, "owner");
  incoming.nodes = {{"b", 0}};
  EXPECT_EQ(Merged(stored, incoming), stored);  // equally old: nothing
  incoming.updated_at = 9;
  EXPECT_EQ(Merged(stored, incoming), stored);
  incoming.updated_at = 11;
  EXPECT_EQ(Merged(stored, incoming), incoming);  // whole: its nodes, no union
  incoming.ended_at = 12;
  // The incoming record is newer and replaces the stored one whole, yet its own grant must still
  // go because it has ended.
  incoming.grant = RealmGrant{};
  Membership ended = Merged(stored, incoming);
  EXPECT_FALSE(ended.grant.has_value());
  EXPECT_EQ(ended.ended_at, 12);
}

TEST(MembershipMerge, SameMemberFieldRules) {
  Membership stored = Of("m1", 10, "admin");
  stored.nodes = {{"b", 1}};
  stored.realm_pub = {1};
  stored.chain = Pin(2);
  // Older than the stored record, so its role and hub are ignored, while its nodes, its higher
  // chain generation and its end still count.
  Membership older = Of("m1", 5, "owner");
  older.nodes = {{"a", 2}, {"b", 9}};
  older.chain = Pin(3);
  older.ended_at = 4;
  Membership got = Merged(stored, older);
  EXPECT_EQ(got.role, "admin");
  EXPECT_EQ(got.hub, "hub-admin");
  EXPECT_EQ(got.updated_at, 10);
  // "a" is added and sorted to the front; "b" is already listed, so it keeps port 1 and the
  // incoming 9 is dropped.
  EXPECT_EQ(got.nodes, (std::vector<NodeRef>{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(got.chain->gen, 3u);
  EXPECT_EQ(got.chain->signs.size(), 4u);
  EXPECT_EQ(got.ended_at, 4);

  Membership newer = Of("", 20, "owner");  // a newer empty member id clears the stored one
  // Generation 1 is below the stored 2, so the stored pin stays although this record is newer.
  newer.chain = Pin(1);
  got = Merged(stored, newer);
  EXPECT_EQ(got.member, "");
  EXPECT_EQ(got.role, "owner");
  EXPECT_EQ(got.updated_at, 20);
  EXPECT_EQ(got.realm_pub, std::vector<uint8_t>{1});  // an empty key is not taken
  EXPECT_EQ(got.chain->gen, 2u);
  newer.realm_pub = {2};
  EXPECT_EQ(Merged(stored, newer).realm_pub, std::vector<uint8_t>{2});

  Membership empty_member = Of("", 10);
  EXPECT_EQ(Merged(empty_member, Of("m9", 3)).member, "");  // an older id is not taken
}

TEST(MembershipMerge, TheServicesCredentialAndOwnerFollowTheNewerRecord) {
  Membership stored = Of("m1", 10);
  stored.credential = "old";
  stored.owner_name = "Ada";
  Membership older = Of("m1", 5);
  older.credential = "older";
  EXPECT_EQ(Merged(stored, older).credential, "old");
  Membership newer = Of("m1", 11);
  newer.credential = "new";
  newer.owner_name = "Bea";
  Membership got = Merged(stored, newer);
  EXPECT_EQ(got.credential, "new");
  EXPECT_EQ(got.owner_name, "Bea");
}

TEST(MembershipMerge, EndedMembershipsKeepNoGrantAndNoCredential) {
  Membership ended = Of("m1", 10);
  ended.ended_at = 10;
  // Newer than the ended record, so its grant and credential are copied in first; ended_at stays
  // max(10, 0) = 10, and both are then dropped.
  Membership granting = Of("m1", 11);
  granting.grant = RealmGrant{};
  granting.grant->hub = "h";
  granting.credential = "c";
  EXPECT_FALSE(Merged(ended, granting).grant.has_value());
  EXPECT_EQ(Merged(ended, granting).credential, "");

  Membership live = Of("m1", 10);
  live.grant = RealmGrant{};
  live.credential = "c";
  // Older than the live record, so no plain field is taken, but ended_at becomes max(0, 6) = 6 and
  // that strips the live grant and credential.
  Membership ending = Of("m1", 5);
  ending.ended_at = 6;
  Membership got = Merged(live, ending);
  EXPECT_TRUE(got.Ended());
  EXPECT_FALSE(got.grant.has_value());
  EXPECT_EQ(got.credential, "");

  std::vector<Membership> set;
  internal::MergeMembership(set, ending);  // appended without its grant too
  ending.grant = RealmGrant{};
  set.clear();
  internal::MergeMembership(set, ending);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_FALSE(set[0].grant.has_value());
  EXPECT_EQ(set[0].org, "org1");
}

}  // namespace
}  // namespace tavry::vsync
