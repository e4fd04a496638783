// The home among the held keys, and which invitations still wait.
#include "membership/scopes/held_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "notedoc/manifest/members.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::membership {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

TEST(HeldKeysTest, TheHomeMovesToTheRingsHomeKeysAndBack) {
  const vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  const vsync::ScopeKeys before = ring->HomeKeys();
  vsync::ScopeKeys shared;
  shared.keys[0] = Key(3);
  const HeldKeys without = {{Seq<16>(1), shared}};
  auto [none, same] = SplitHome(*ring, without);
  EXPECT_FALSE(none);
  EXPECT_EQ(same.size(), 1u);
  EXPECT_EQ(ring->HomeKeys().gen, before.gen);
  EXPECT_EQ(WithHome(*ring, same, none).size(), 1u);

  vsync::ScopeKeys home;
  home.gen = 7;
  home.keys[7] = Key(9);
  HeldKeys with = without;
  with[ring->vault_id()] = home;
  auto [got, rest] = SplitHome(*ring, with);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->gen, 7);
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_FALSE(rest.contains(ring->vault_id()));
  EXPECT_EQ(with.size(), 2u) << "the caller's map is left as it was";
  EXPECT_EQ(ring->HomeKeys().gen, 7);
  const HeldKeys back = WithHome(*ring, rest, got);
  EXPECT_EQ(back.at(ring->vault_id()).keys, home.keys);
}

TEST(HeldKeysTest, PendingInvitations) {
  constexpr int64_t kNow = 50'000;
  crdt::Doc doc = crdt::Doc::New();
  struct Row {
    const char* link;
    int64_t redeem_by;
    bool revoke;
    bool pending;
  };
  const std::vector<Row> rows = {
      {"open", 0, false, true},
      {"deadline now", kNow, false, true},
      {"past", kNow - 1, false, false},
      {"revoked", 0, true, false},
      {"redeemed by a removed member", 0, false, false},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(notedoc::PutInvite(doc, r.link, "writer", "by", 1000, r.redeem_by, "").value());
    if (r.revoke) {
      ASSERT_TRUE(notedoc::RevokeInvite(doc, r.link, 2000).value());
    }
  }
  for (int64_t at : {4000, 3000}) {
    notedoc::Member m;
    m.id = "m" + std::to_string(at);
    m.sign_pub.assign(32, static_cast<uint8_t>(at / 1000));
    m.role = "writer";
    m.added_at = at;
    m.removed_at = at + 1;
    m.via_link = "redeemed by a removed member";
    ASSERT_TRUE(notedoc::PutMember(doc, m).value());
  }
  EXPECT_EQ(RedeemedLinks(doc),
            (std::map<std::string, int64_t>{{"redeemed by a removed member", 3000}}));
  std::vector<std::string> pending;
  for (const notedoc::Invite& i : PendingInvites(doc, kNow)) pending.push_back(i.link);
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (std::vector<std::string>{"deadline now", "open"}));
}

}  // namespace
}  // namespace tavry::membership
