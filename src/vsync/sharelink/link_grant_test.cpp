/*
 * Pins the text form of link ids, the exact bytes of the grant message, the deadline rules and the
 * errors VerifyLinkGrant chooses. Grants come signed from the shared SignedGrant helper and are
 * checked with AdmitterPair's public key, so a refusal after a change can be put down to that
 * change.
 */
#include "vsync/sharelink/link_grant.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/base64url.h"
#include "vsync/sharelink/link_test_util.h"

namespace tavry::vsync {
namespace {

using testing::AdmitterPair;
using testing::kLinkScope;
using testing::SignedGrant;

TEST(LinkID, ParsesOnlyUnpaddedUrlSafeTextOfSixteenBytes) {
  LinkID id{testing::Filled<16>(0xFB)};
  std::string text = id.String();
  // Three bytes 0xFB split into the 6-bit values 62, 63, 47 and 59, giving -_v7; five such groups
  // and -w for the sixteenth byte make 22 characters.
  EXPECT_EQ(text, "-_v7-_v7-_v7-_v7-_v7-w");
  ASSERT_TRUE(ParseLinkID(text));
  EXPECT_EQ(*ParseLinkID(text), id);

  std::string plus = text, slash = text;
  std::replace(plus.begin(), plus.end(), '-', '+');
  std::replace(slash.begin(), slash.end(), '_', '/');
  const std::string refused[] = {
      base::Base64UrlEncode(std::vector<uint8_t>(15, 1)),
      base::Base64UrlEncode(std::vector<uint8_t>(17, 1)),
      text + "==",
      plus,
      slash,
      "",
  };
  for (const auto& t : refused) EXPECT_FALSE(ParseLinkID(t)) << t;
}

TEST(LinkGrant, MessageIsTheFixedBinding) {
  LinkGrant g = SignedGrant(kLinkScope, "writer", std::string(32, 'p'), 5);
  auto message = LinkGrantMessage(kLinkScope, g);
  ASSERT_TRUE(message);
  // In message order: 19 + 16 + 16 + 16 + 1 + 6 + 8 + 2 + 32 = 116.
  EXPECT_EQ(message->size(), 116u);
  auto rep = [](std::string_view hex, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += hex;
    return out;
  };
  // 06 is the length of writer, the 8 bytes ending in 05 are redeem_by, and 0020 is the person's
  // length of 32.
  EXPECT_EQ(base::Hex(*message), base::Hex(base::Bytes("tavry/link-grant/v2")) + rep("5c", 16) +
                                     rep("1d", 16) + rep("ad", 16) + "06" +
                                     base::Hex(base::Bytes("writer")) + "0000000000000005" +
                                     "0020" + rep("70", 32));
  // One byte more than a 16-bit length can state.
  g.person.assign(65536, 'p');
  EXPECT_FALSE(LinkGrantMessage(kLinkScope, g));
}

TEST(LinkGrant, RedeemByBoundsAndTheLadder) {
  auto pub = AdmitterPair().pub;
  const int64_t now = 1'800'000'000'000;
  struct Case {
    const char* name;
    int64_t redeem_by;
    int64_t at;
    // At INT64_MAX nearly every positive deadline would have passed, so the last two cases succeed
    // because values of 0 or less skip the comparison.
    bool expired;
  } cases[] = {
      {"redeemed at the very time", now, now, false},
      {"one millisecond late", now - 1, now, true},
      {"no limit", 0, INT64_MAX, false},
      {"negative is no limit", -5, INT64_MAX, false},
  };
  for (const auto& c : cases) {
    auto result =
        VerifyLinkGrant(pub, c.at, kLinkScope, SignedGrant(kLinkScope, "owner", "", c.redeem_by));
    if (c.expired) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), ErrLinkExpired) << c.name;
    } else {
      EXPECT_TRUE(result.ok()) << c.name;
    }
  }
  LinkGrant off_ladder;
  // The other fields are defaults that the message can hold, so the refusal comes from the role
  // alone.
  off_ladder.role = "editor";
  auto signed_off = SignLinkGrant(AdmitterPair().priv.span(), kLinkScope, off_ladder);
  ASSERT_FALSE(signed_off.ok());
  EXPECT_EQ(signed_off.error(), ErrNotUsableLink);
  for (std::string_view role : {"reader", "commenter", "writer", "admin", "maintainer", "owner"}) {
    EXPECT_EQ(MayWriteVia(role), role == "writer") << role;
    EXPECT_TRUE(IsLadderRole(role)) << role;
  }
}

// A changed grant is refused as unusable even when it has also expired: expiry is only reported
// for a grant the admitter really signed.
TEST(LinkGrant, AnyChangedFieldIsUnusableNeverExpired) {
  auto pub = AdmitterPair().pub;
  const LinkGrant good = SignedGrant(kLinkScope, "writer", "ana", 1000);
  // The deadline of 1000 has passed at 2000, so a check that looked at the time first would answer
  // ErrLinkExpired in the cases below and fail them.
  ASSERT_EQ(VerifyLinkGrant(pub, 2000, kLinkScope, good).error(), ErrLinkExpired);
  // A change to reader passes the ladder check, so it is the signature that refuses it. Flipping
  // the lowest bit of the first letter turns writer into vriter, which fails the ladder, and the
  // two short cases fail on length.
  struct Case {
    const char* name;
    void (*change)(LinkGrant&, ScopeID&, std::vector<uint8_t>&);
  } cases[] = {
      {"role to another ladder word", [](LinkGrant& g, ScopeID&, auto&) { g.role = "reader"; }},
      {"role off the ladder", [](LinkGrant& g, ScopeID&, auto&) { g.role[0] ^= 1; }},
      {"person", [](LinkGrant& g, ScopeID&, auto&) { g.person[1] ^= 1; }},
      {"scope", [](LinkGrant&, ScopeID& s, auto&) { s[15] ^= 1; }},
      {"link", [](LinkGrant& g, ScopeID&, auto&) { g.link.bytes[0] ^= 1; }},
      {"admitter", [](LinkGrant& g, ScopeID&, auto&) { g.admitter[7] ^= 1; }},
      {"redeem-by", [](LinkGrant& g, ScopeID&, auto&) { g.redeem_by -= 1; }},
      {"signature", [](LinkGrant& g, ScopeID&, auto&) { g.sig[63] ^= 1; }},
      {"short signature", [](LinkGrant& g, ScopeID&, auto&) { g.sig.pop_back(); }},
      {"short key", [](LinkGrant&, ScopeID&, std::vector<uint8_t>& k) { k.pop_back(); }},
  };
  for (const auto& c : cases) {
    LinkGrant g = good;
    ScopeID scope = kLinkScope;
    std::vector<uint8_t> key(pub.begin(), pub.end());
    c.change(g, scope, key);
    auto result = VerifyLinkGrant(key, 2000, scope, g);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), ErrNotUsableLink) << c.name;
  }
}

}  // namespace
}  // namespace tavry::vsync
