/*
 * Pins keys, claims, certificates and chain links to fixed values, then checks how one generation
 * leads to the next. The vector test collects hex values by name in a map, from the realms of
 * generations 0 and 1 and from an administrator's claimer, and compares them with a table; its
 * seeds and claim clock are fixed, so the bytes repeat. The other tests each vary one condition:
 * the generation number, the root seed, or the distance to the last generation.
 */
#include "vsync/realm/realm.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vsync/realm/internal/realm_internal.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/realm_link.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

using base::Hex;

// The prefix p keeps two generations apart in one map, as in "g0 sign" and "g1 sign". GenCert must
// yield a certificate for r, as its result is dereferenced; above generation 0 that takes the root
// seed.
void AddGeneration(const Realm& r, const std::string& p, std::map<std::string, std::string>& got) {
  const Hash32 bucket = testing::Seq<32>(200);
  got[p + "derive"] = Hex(internal::Derive(r, base::Bytes("tavry/realm/sign/v1")));
  got[p + "sign"] = Hex(r.SignPub());
  // The public half comes last in the 64-byte list key; LinkFor puts the same bytes into root.
  got[p + "list"] = Hex(base::ByteSpan(r.ListKey().data() + 32, 32));
  got[p + "tag"] = Hex(r.TagKey().pub);
  got[p + "owners box"] = Hex(r.OwnersBoxKey().pub);
  got[p + "destroy"] = Hex(r.DestroyKey(bucket).pub);
  got[p + "gen cert"] = Hex(*r.GenCert());
  // The shift binds before the or: generation 0 asks for 1, generation 1 for 0x10001. The
  // generation thus sits above the low 16 bits.
  got[p + "doc key"] = Hex(r.DocKey(r.gen << 16 | 1));
}

// Form B of Founding and form D of Later, made by an administrator's claimer.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> CertifiedClaims() {
  const Realm f = testing::Founding();
  const Realm l = testing::Later();
  auto bytes = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
  // Filled in member order: after the realm id and generation 0 come an empty generation key and
  // certificate, then the claim certificate, its end time and a clock that stands still.
  AdminClaimer admin{testing::Claimer(),
                     f.ID(),
                     0,
                     {},
                     {},
                     bytes(f.ClaimCert(testing::ClaimerPub(), testing::kUntil)),
                     testing::kUntil,
                     [] { return testing::kClaimTime; }};
  // Taken before the claimer moves to generation 1 below, as the same object makes both forms.
  std::vector<uint8_t> form_b = admin.ClaimVault(testing::kRealmVault);
  // Number, key and both certificates change together, since they belong to one generation; the
  // realm id stays the founding one.
  admin.gen = 1;
  admin.gen_key = bytes(l.SignPub());
  admin.gen_cert = bytes(*l.GenCert());
  admin.cert = bytes(l.ClaimCert(testing::ClaimerPub(), testing::kUntil));
  return {form_b, admin.ClaimVault(testing::kRealmVault)};
}

// Fixed seeds at generations 0 and 1 (testing::Founding, testing::Later). Every value was
// computed apart from this code, from the written rules, with another library's HMAC, SHA-256,
// Ed25519 and X25519.
TEST(RealmVectors, KeysClaimsNamesAndLinks) {
  const Realm f = testing::Founding();
  const Realm l = testing::Later();
  std::map<std::string, std::string> got;
  AddGeneration(f, "g0 ", got);
  AddGeneration(l, "g1 ", got);
  auto [form_b, form_d] = CertifiedClaims();
  std::vector<VaultID> vaults = {testing::kRealmVault};
  // One vault gives one mark and seven fillers. Marks are keyed by the founding id in both links,
  // but the pad key is each generation's own seed, so the two sets share the vault's mark and
  // differ in their fillers.
  RealmLink link0 = LinkFor(f, nullptr, RealmVaultSetSeeded(vaults, f.ID32(), f.seed), 0, false);
  // Holds the hash of link0, so an error there shows in both links. Generation 0 signs as the one
  // just before, hence no reroot.
  RealmLink link1 = LinkFor(l, &link0, RealmVaultSetSeeded(vaults, f.ID32(), l.seed), 0, false);
  got["realm"] = Hex(f.ID32());
  got["list id"] = Hex(f.ListID());
  got["g1 names"] = Hex(l.ID()) + Hex(l.ListID());
  got["form A"] = Hex(f.ClaimVault(testing::kRealmVault));
  got["form B"] = Hex(form_b);
  got["form C"] = Hex(l.ClaimVault(testing::kRealmVault));
  got["form D"] = Hex(form_d);
  got["identity"] = Hex(RealmIdentity(f.ID()));
  got["fingerprint"] = RealmFingerprint(f.ID());
  got["link 0"] = Hex(link0.Hash());
  got["link 1"] = Hex(link1.Hash());
  // No marks at all, unlike the padded set of a realm without vaults, which holds eight fillers.
  got["empty set"] = Hex(RealmVaultSetHash({}));

  // At generation 0 the names are the generation's own public keys: "realm" repeats "g0 sign" and
  // "list id" repeats "g0 list". "g1 names" joins the same two values, although "g1 sign" and "g1
  // list" are new.
  const std::pair<std::string, std::string> kWant[] = {
      {"g0 derive", "200b469335b21553dec67a754f8957d2fc81395e49fe087db54e256a98ecad91"},
      {"g0 sign", "55c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c1718985c"},
      {"g0 list", "ae560a699154a2c5e513c4eda86b5c431377dd795be98b50d5e8210fd2f4ccb0"},
      {"g0 tag", "a71b48f44c49f51a2cd549fa310b8a26e0124a43735e4c0128d20ed6eb9edd09"},
      {"g0 owners box", "0ac58133ed32f18fb16d2fbdf6dbb87d580da64d3484b6ec5f92fb57a9be1953"},
      {"g0 destroy", "7e5d73653aaa7fba7b7b74a9794caf9c6536c0c602e4ddfbbbad67b97d41c8b8"},
      {"g0 gen cert",
       "05ab171cc4416e24c8a3db3d91c26df921a17d70da5e6f2922539c622f3b937f"
       "6ed5df856aeb75edda4b83436a7b7079916e915d603867931d8e34b4b50f0f03"},
      {"g0 doc key", "b7afbfaccfb2e7a793b0f04c086b9ab2f0211ecbd72852b9fc0e1fbca8c793dd"},
      {"g1 derive", "8894d45200d566f39a220aaf7faef38dd6a27d075b2fa485c1f5ab8b847abd58"},
      {"g1 sign", "5a48d344e22e3be12cd4bef3a2846cf36977ce31329177fb39fb4f453c0bce49"},
      {"g1 list", "dca04e0e13541fbf80c987b86559f58c27f12f0647ab70a1b52e6a1225a9e79f"},
      {"g1 tag", "23bcc934f3ded1282268899c0723542f656e685d3f7289f7ef3616bbd72f6027"},
      {"g1 owners box", "e3d91bc6e5b90a11836a887494de44f6260b20473c97674ab528d04aaf1e5e03"},
      {"g1 destroy", "81e84eb0907517c2d0d13881b8cd1702f8dc2602712840a076310ccf52b3354e"},
      {"g1 gen cert",
       "394ed9dd7b3df199018c9c4bb97a4875994587ebe0e36e0439f8d29a81959f5a"
       "61f0b6eda6bdfeed8b279f0fa0d2c49d99e9c36d647769e8b83ca40e10f9eb04"},
      {"g1 doc key", "1a9de0c5966749793b6889453bf641ac6f6072bec9da13357fb8a39c274ddfd1"},
      {"realm", "55c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c1718985c"},
      {"list id", "ae560a699154a2c5e513c4eda86b5c431377dd795be98b50d5e8210fd2f4ccb0"},
      {"g1 names",
       "55c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c1718985c"
       "ae560a699154a2c5e513c4eda86b5c431377dd795be98b50d5e8210fd2f4ccb0"},
      {"form A",
       "55c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c1718985c"
       "f2b589b8627e894a3c2e77397238cdfdd149ee7e66975a32d8d34b487e091f14"
       "4fdcccf5a08934c86a2bd7874aa9d4a1bacde3ecf32e21d830081dd548f46a03"},
      {"form B",
       "55c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c1718985c"
       "6eda4d381352af1c9601709b6829a717a066b8f6dce7a05a1a6c7f2384343f66"
       "3f2c596507bcebfae4a27cebedddcfc3df5148386b2403bf36eb02e0a7c9d508"
       "0000018bcfe568002543b92ff1095511476adc8369db6ddc933665a11978dda1"
       "404ee1066ca9559d000001897bd98400cf959687fac3fdbded5f1971efca0518"
       "7fe5fa2e3a6c3fa3bd3d4fe0f522fb64de3bfd335a26a62f384c8d891a755a2f"
       "4e4ed73b11249804e11c85a0b8be1a05"},
      {"form C",
       "52430255c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c17"
       "18985c000000015a48d344e22e3be12cd4bef3a2846cf36977ce31329177fb39"
       "fb4f453c0bce49394ed9dd7b3df199018c9c4bb97a4875994587ebe0e36e0439"
       "f8d29a81959f5a61f0b6eda6bdfeed8b279f0fa0d2c49d99e9c36d647769e8b8"
       "3ca40e10f9eb04ec3a556a5a6542cb5f3f4edd90f7b943d869437b30d0a463ac"
       "1672bdcb50a798f37120a8d1039828a7ba131223b6f402fe97b76fd95f1edc13"
       "ff2c45c3b27405"},
      {"form D",
       "52430355c2a46492fe8537b0e73e71875a71df6fbd2faa89e44b9ab583b43c17"
       "18985c000000015a48d344e22e3be12cd4bef3a2846cf36977ce31329177fb39"
       "fb4f453c0bce49394ed9dd7b3df199018c9c4bb97a4875994587ebe0e36e0439"
       "f8d29a81959f5a61f0b6eda6bdfeed8b279f0fa0d2c49d99e9c36d647769e8b8"
       "3ca40e10f9eb04760841c47b860e92257a782254fb03ee295d331e856cada0a5"
       "b6645f95b717a8402095847419818e9b55a13d74ac69f3914a06889ace8e6302"
       "0429b90814fd040000018bcfe568002543b92ff1095511476adc8369db6ddc93"
       "3665a11978dda1404ee1066ca9559d000001897bd98400cf959687fac3fdbded"
       "5f1971efca05187fe5fa2e3a6c3fa3bd3d4fe0f522fb64de3bfd335a26a62f38"
       "4c8d891a755a2f4e4ed73b11249804e11c85a0b8be1a05"},
      {"identity", "5cb42c613cd8d96e360cb7714c79bca9"},
      {"fingerprint", "b062d275b62640afab7af07906b882f7790d2e471b2ab40c3e4a5dd30357cc22"},
      {"link 0", "59bb3bfb687ea2a7d511dc7f0a61668caaf74b992f8dd0c190769e682fbae169"},
      {"link 1", "66320b74747ebe97afc5e072ef6064392fc93e7683d93ec516e44f68b7655b3e"},
      {"empty set", "30be7393ec36068723c0ac3f1f2cf4bae7dbbe7c543b9c8c790a1363d82e57d2"},
  };
  // A wanted name that was never collected is created here as an empty string, and so fails.
  for (const auto& [name, want] : kWant) EXPECT_EQ(got[name], want) << name;
  // Catches the other direction: a value collected but absent from the table.
  EXPECT_EQ(got.size(), std::size(kWant));
  // Form D is 103 bytes longer than form B; 96 of them are the generation's 32-byte signing key
  // and 64-byte certificate.
  EXPECT_EQ(form_b.size(), 208u);
  EXPECT_EQ(form_d.size(), 311u);
}

TEST(RealmDerive, GenerationEntersEveryKey) {
  Realm g0 = testing::Founding();
  // The copy keeps the seed and changes only the number, so the differences below come from the
  // generation.
  Realm g1 = g0;
  g1.gen = 1;
  auto label = base::Bytes("tavry/realm/sign/v1");
  // Generation 0 derives from seed and label alone; its number adds nothing to the input.
  EXPECT_EQ(internal::Derive(g0, label), base::HmacSha256(g0.seed, {label}));
  EXPECT_FALSE(internal::Derive(g1, label) == internal::Derive(g0, label));
  EXPECT_NE(g1.TagKey().pub, g0.TagKey().pub);
  // Above generation 0 the names are stored, never recomputed: all zero stays all zero.
  EXPECT_EQ(g1.ID32(), PubKey{});
  EXPECT_EQ(g1.ListID(), PubKey{});
  EXPECT_EQ(g1.ID(), std::vector<uint8_t>(32, 0));
}

TEST(RealmNextGeneration, CarriesNamesAndRoot) {
  Realm g0 = testing::Founding();
  base::Result<Realm> g1 = g0.NextGeneration();
  ASSERT_TRUE(g1.ok());
  EXPECT_EQ(g1->gen, 1u);
  // Leaving generation 0, the founding seed becomes the root. After that the root is carried on
  // unchanged, so generation 2 below still holds g0's seed and not g1's.
  EXPECT_TRUE(g1->root == g0.seed);
  EXPECT_FALSE(g1->seed == g0.seed);
  EXPECT_EQ(g1->ID32(), g0.ID32());
  EXPECT_EQ(g1->ListID(), g0.ListID());
  base::Result<Realm> g2 = g1->NextGeneration();
  ASSERT_TRUE(g2.ok());
  EXPECT_TRUE(g2->root == g0.seed);
  EXPECT_TRUE(VerifyRealmClaim(g2->ClaimVault(testing::kRealmVault), testing::kRealmVault));

  // Without the root seed a later generation certifies nothing and claims nothing.
  Realm g3 = testing::Later(3);
  g3.root = base::Key32();
  // Moving on still succeeds. The zero root is passed along as it is; g3's own seed does not take
  // its place.
  base::Result<Realm> g4 = g3.NextGeneration();
  ASSERT_TRUE(g4.ok());
  EXPECT_TRUE(g4->root.IsZero());
  EXPECT_FALSE(g3.GenCert().has_value());
  EXPECT_TRUE(g3.ClaimVault(testing::kRealmVault).empty());
}

TEST(RealmNextGeneration, StopsAtTheLastDocumentGeneration) {
  // Starts one step short, so the first call shows that the last generation can be reached and the
  // second that nothing follows it.
  Realm near_end = testing::Later(kLastRealmGeneration - 1);
  base::Result<Realm> last = near_end.NextGeneration();
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->gen, kLastRealmGeneration);
  base::Result<Realm> past = last->NextGeneration();
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), ErrNoGenerationAfterLast);
  EXPECT_EQ(past.error().Text(), "vsync: the realm has no generation after 65535");
}

}  // namespace
}  // namespace tavry::vsync
