#include "vsync/realm/member_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/realm/internal/realm_internal.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/realm_grant.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename A>
Bytes Of(const A& a) {
  return Bytes(a.begin(), a.end());
}

const base::Key32 kSecret(testing::Seq<32>(160));

PubKey PublicHalf(const base::SecretArray<64>& key) {
  PubKey pub;
  std::copy_n(key.data() + 32, 32, pub.begin());
  return pub;
}

// Computed apart from this code from the written rules, with another library.
TEST(MemberKeys, FixedVectorsAndTheirList) {
  const PubKey list = testing::Founding().ListID();
  InviteBoxKeyset invite = InviteBoxKeys(kSecret, list);
  EXPECT_EQ(base::Hex(MemberBoxKey(kSecret, list).pub),
            "1cd1f734601e87df3eeeb3e75dc7cbe978181140d96dc0f1f9cfad3e8d21b64c");
  EXPECT_EQ(base::Hex(PublicHalf(invite.sign)),
            "c6d536326f671a507e12a40bbee4a24506211189a1cbb6cabc0a8dc175fa366f");
  EXPECT_EQ(base::Hex(invite.seal.pub),
            "3ff3ad955d54b9a055803918d4c2de3817e6de4394d31f1f40c039764927f94c");
  EXPECT_EQ(base::Hex(PublicHalf(AdminClaimKey(kSecret, list))),
            "e70234e521bd6df97edd70d9bd1d9cc0ffa642648e22f1fa65a3fb0b863ee847");
  // The two invitation halves come from different labels.
  EXPECT_FALSE(base::Key32(std::span<const uint8_t, 32>(invite.sign.data(), 32)) ==
               invite.seal.priv);

  const PubKey other_list = testing::Seq<32>(1);
  EXPECT_NE(MemberBoxKey(kSecret, other_list).pub, MemberBoxKey(kSecret, list).pub);
  EXPECT_NE(InviteBoxKeys(kSecret, other_list).seal.pub, invite.seal.pub);
  EXPECT_NE(PublicHalf(InviteBoxKeys(kSecret, other_list).sign), PublicHalf(invite.sign));
  EXPECT_NE(PublicHalf(AdminClaimKey(kSecret, other_list)),
            PublicHalf(AdminClaimKey(kSecret, list)));
}

TEST(Certificates, VerifyAgainstTheirGeneration) {
  const Realm g2 = testing::Later(2);
  const Realm g3 = testing::Later(3);
  const PubKey list_id = g2.ListID();
  const PubKey root2 = PublicHalf(g2.ListKey());
  const PubKey member = testing::Seq<32>(3);
  const int64_t until = testing::kUntil;
  Signature manager = g2.ManagerCert(member, until);
  Bytes message = base::Concat({base::Bytes("tavry/realm/manager-cert/v1"), Bytes{0}, list_id,
                                member, base::BigEndian64(until)});
  ASSERT_EQ(message.size(), 100u);
  EXPECT_TRUE(base::Ed25519Verify(root2, message, manager));
  EXPECT_TRUE(VerifyManagerCert(root2, list_id, member, until, manager));
  EXPECT_FALSE(VerifyManagerCert(root2, list_id, testing::Seq<32>(4), until, manager));
  EXPECT_FALSE(VerifyManagerCert(root2, list_id, member, until + 1, manager));
  EXPECT_FALSE(VerifyManagerCert(PublicHalf(g3.ListKey()), list_id, member, until, manager));
  EXPECT_FALSE(VerifyManagerCert(root2, testing::Seq<32>(5), member, until, manager));

  const PubKey claimer = testing::ClaimerPub();
  Signature claim = g2.ClaimCert(claimer, until);
  EXPECT_TRUE(VerifyClaimCert(g2.SignPub(), claimer, until, claim));
  EXPECT_FALSE(VerifyClaimCert(g2.SignPub(), member, until, claim));
  EXPECT_FALSE(VerifyClaimCert(g2.SignPub(), claimer, until - 1, claim));
  EXPECT_FALSE(VerifyClaimCert(g3.SignPub(), claimer, until, claim));
}

TEST(AdminClaimer, ClaimsByGeneration) {
  const Realm f = testing::Founding();
  const base::SecretArray<64> key = AdminClaimKey(kSecret, f.ListID());
  const int64_t until = testing::kUntil;
  AdminClaimer admin{key,   f.ID(),
                     0,     {},
                     {},    Of(f.ClaimCert(PublicHalf(key), until)),
                     until, [] { return testing::kUntil; }};
  Bytes form_b = admin.ClaimVault(testing::kRealmVault);
  ASSERT_EQ(form_b.size(), 208u);
  EXPECT_EQ(internal::VerifyCertifiedClaim(form_b, testing::kRealmVault), f.ID32());
  EXPECT_FALSE(internal::VerifyCertifiedClaim(form_b, testing::kOtherVault));
  admin.now = [] { return testing::kUntil + 1; };
  EXPECT_FALSE(VerifyRealmClaim(admin.ClaimVault(testing::kRealmVault), testing::kRealmVault));
  admin.now = nullptr;  // the wall clock, long before the certificate's end
  admin.until = INT64_MAX;
  admin.cert = Of(f.ClaimCert(PublicHalf(key), INT64_MAX));
  EXPECT_EQ(VerifyRealmClaim(admin.ClaimVault(testing::kRealmVault), testing::kRealmVault),
            f.ID32());

  const Realm g5 = testing::Later(5);
  AdminClaimer later{key,
                     f.ID(),
                     5,
                     Of(g5.SignPub()),
                     Of(*g5.GenCert()),
                     Of(g5.ClaimCert(PublicHalf(key), until)),
                     until,
                     [] { return testing::kClaimTime; }};
  Bytes form_d = later.ClaimVault(testing::kRealmVault);
  ASSERT_EQ(form_d.size(), 311u);
  EXPECT_EQ(Bytes(form_d.begin(), form_d.begin() + 3), (Bytes{'R', 'C', 3}));
  EXPECT_EQ(VerifyRealmClaim(form_d, testing::kRealmVault), f.ID32());
}

struct Recipient {
  base::X25519Pair box = base::X25519Random();
};

RealmGrant SomeGrant() {
  RealmGrant g;
  g.gen = 3 << 16;
  g.doc_key = testing::Later(3).DocKey(3 << 16);
  g.tag_priv = testing::Later(3).TagKey().priv;
  g.manager_cert = Bytes(64, 7);
  g.manager_until = testing::kUntil;
  g.hub = "hub.example";
  g.realm_pub = testing::Founding().ID();
  g.claim_cert = Bytes(64, 8);
  g.realm_gen = 3;
  g.claim_until = testing::kUntil;
  return g;
}

TEST(RealmGrant, SealedWithAnyKindOpensWithItsOwn) {
  Recipient to;
  RealmGrant grant = SomeGrant();
  base::Result<RealmGrant> opened =
      OpenRealmGrant(*SealRealmGrant(to.box.pub, grant), to.box.pub, to.box.priv);
  ASSERT_TRUE(opened.ok());
  grant.kind = kRealmGrantKind;
  EXPECT_EQ(*opened, grant);

  RealmDelivery delivery{
      "", "00112233445566778899aabbccddeeff", "Notes", "k=abc", "writer", "", testing::kClaimTime};
  base::Result<RealmDelivery> got =
      OpenRealmDelivery(*SealRealmDelivery(to.box.pub, delivery), to.box.pub, to.box.priv);
  ASSERT_TRUE(got.ok());
  delivery.kind = kRealmDeliveryKind;
  EXPECT_EQ(*got, delivery);
}

TEST(RealmGrant, EveryFailureIsOneError) {
  Recipient to, stranger;
  RealmDelivery no_fragment{"", "00", "Notes", "", "reader", "", 1};
  RealmDelivery delivery = no_fragment;
  delivery.fragment = "k=abc";
  Bytes grant_box = *SealRealmGrant(to.box.pub, SomeGrant());
  Bytes delivery_box = *SealRealmDelivery(to.box.pub, delivery);
  auto open_grant = [&](const Bytes& b) { return OpenRealmGrant(b, to.box.pub, to.box.priv); };
  auto open_delivery = [&](const Bytes& b) {
    return OpenRealmDelivery(b, to.box.pub, to.box.priv);
  };
  Bytes tampered = grant_box;
  tampered.back() ^= 1;
  const std::pair<std::string, base::Error> cases[] = {
      {"delivery without a fragment",
       open_delivery(*SealRealmDelivery(to.box.pub, no_fragment)).error()},
      {"grant to another key", open_grant(*SealRealmGrant(stranger.box.pub, SomeGrant())).error()},
      {"delivery opened as a grant", open_grant(delivery_box).error()},
      {"grant opened as a delivery", open_delivery(grant_box).error()},
      {"bad JSON", open_grant(base::SealedBoxSeal(base::Bytes("{\"kind\":"), to.box.pub)).error()},
      {"a docKey of 2 numbers",
       open_grant(base::SealedBoxSeal(
                      base::Bytes(R"({"kind":"tavry/realm/grant/v1","docKey":[1,2]})"), to.box.pub))
           .error()},
      {"a changed byte", open_grant(tampered).error()},
  };
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(error, ErrNotRealmGrant) << name;
    EXPECT_EQ(error.Text(), "vsync: not a realm grant to this key") << name;
  }
}

}  // namespace
}  // namespace tavry::vsync
