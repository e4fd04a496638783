// The home among the held keys, and which invitations still wait.
#include "membership/scopes/held_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/base64url.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::membership {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

// Without the vault id among the held keys, SplitHome finds no home, hands the one shared scope
// back and leaves the ring's generation alone, and WithHome given no home adds nothing. With it,
// the home leaves the map for the ring and WithHome puts the same keys back.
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
  // The generation and the index into keys agree, so after the split both the answered home and
  // the ring's home keys must report 7.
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

// A person no record of the cast's manifest names yet.
notedoc::testing::Person Newcomer() {
  notedoc::testing::Person p;
  // A fresh key on each call makes each joiner another person with another id, so the two removed
  // joiners below become two member records, not one overwritten.
  p.key = base::Ed25519Random();
  p.id = notedoc::UserIDHex(p.pub());
  return p;
}

// Sixteen bytes of value 7 stand as the link id; the second link further down uses the value 8, so
// the two ids differ.
const std::string kLink = base::Base64UrlEncode(notedoc::ByteString(16, 7));

TEST(HeldKeysTest, PendingInvitations) {
  constexpr int64_t kNow = 50'000;
  const notedoc::testing::Cast cast;
  crdt::Doc doc = cast.Manifest();
  struct Row {
    std::string link;
    int64_t redeem_by;
    bool revoke;
  };
  // With now at 50000, a deadline of 50000 still waits and 49999 does not, while 0 sets no
  // deadline. The last row is open by its own state, so only the joiners added below can take it
  // off the pending list.
  const std::vector<Row> rows = {
      {"open", 0, false},        {"deadline now", kNow, false},
      {"past", kNow - 1, false}, {"revoked", 0, true},
      {kLink, 0, false},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(
        notedoc::PutInvite(doc, r.link, "writer", cast.admin.id, 1000, r.redeem_by, "").value());
    if (r.revoke) {
      ASSERT_TRUE(notedoc::RevokeInvite(doc, r.link, 2000).value());
    }
  }
  // Joiners who were removed since still spent the link, at the first of their admissions.
  for (int64_t at : {4000, 3000}) {
    notedoc::Member m = cast.Joined(Newcomer(), cast.admin, kLink, at, 0);
    // The removal times become 4001 and 3001. They are set after the record is built, and the link
    // must still count as spent.
    m.removed_at = at + 1;
    ASSERT_TRUE(notedoc::PutMember(doc, m).value());
  }
  // RedeemedLinks walks members by id, and the ids are random, so either admission may be met
  // first. Keeping the smaller time gives 3000 in both orders.
  EXPECT_EQ(RedeemedLinks(doc), (std::map<std::string, int64_t>{{kLink, 3000}}));
  std::vector<std::string> pending;
  for (const notedoc::Invite& i : PendingInvites(doc, kNow)) pending.push_back(i.link);
  // PendingInvites promises no order, so the links are sorted before they are compared.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (std::vector<std::string>{"deadline now", "open"}));
}

// Adversary: whoever may write the membership document writes a joiner naming someone else's
// link; only a record that verifies as a redemption of that link spends it.
TEST(HeldKeysTest, ForgedJoinerSpendsNoLink) {
  const notedoc::testing::Cast cast;
  const notedoc::testing::Person joiner = Newcomer();
  const std::string other_link = base::Base64UrlEncode(notedoc::ByteString(16, 8));
  // Changes the link's name alone and keeps the certificates as they were made, which is what
  // someone copying a real record could do.
  auto renamed = [&](notedoc::Member m) {
    m.via_link = kLink;
    return m;
  };
  notedoc::Member unsigned_joiner = cast.Joined(joiner, cast.admin, kLink, 4000, 0);
  unsigned_joiner.cert.clear();
  unsigned_joiner.self_cert.clear();
  notedoc::Member flipped = cast.Joined(joiner, cast.admin, kLink, 4000, 0);
  // One flipped bit in the joiner's own signature leaves the inviter's certificate whole, so this
  // case rests on the own signature being checked.
  flipped.self_cert[0] ^= 1;
  struct Case {
    const char* name;
    notedoc::Member record;
    bool spends;
  };
  const Case cases[] = {
      {"a real joiner", cast.Joined(joiner, cast.admin, kLink, 4000, 0), true},
      {"unsigned", unsigned_joiner, false},
      {"own signature flipped", flipped, false},
      {"granted by a writer, who admits nobody", cast.Joined(joiner, cast.writer, kLink, 4000, 0),
       false},
      {"granted by the forger", cast.Joined(joiner, cast.forger, kLink, 4000, 0), false},
      {"another link's grant", renamed(cast.Joined(joiner, cast.admin, other_link, 4000, 0)),
       false},
      {"a certified member's record renamed to the link",
       renamed(cast.Certified(joiner, cast.admin, "writer", 4000)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new document: all records are for the same joiner, and a valid one
    // left from an earlier case could spend the link.
    crdt::Doc doc = cast.Manifest();
    ASSERT_TRUE(notedoc::PutInvite(doc, kLink, "writer", cast.admin.id, 1000, 0, "").value());
    ASSERT_TRUE(notedoc::PutMember(doc, c.record).value());
    EXPECT_EQ(RedeemedLinks(doc).contains(kLink), c.spends);
    // A spent link leaves no unredeemed invitation; a forged record must leave the one that was
    // put.
    EXPECT_EQ(UnredeemedInvites(doc).size(), c.spends ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tavry::membership
