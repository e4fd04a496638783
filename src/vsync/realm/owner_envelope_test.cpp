/*
 * Checks owner envelopes and vault masters by sealing them to fresh or derived box keys and
 * opening them again. The tests fix the exact JSON text, alter one part of an envelope at a time
 * to see which links it still matches, and confirm that unsuitable boxes give the record's own
 * error.
 */
#include "vsync/realm/owner_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/realm/internal/sealed_json.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

struct Owner {
  base::X25519Pair box = base::X25519Random();
};

// Opens the box without parsing it, so a test can compare the JSON byte for byte. A box that does
// not open gives an empty string, which then fails the comparison.
std::string Plaintext(const std::vector<uint8_t>& sealed, const Owner& owner) {
  auto plain = base::SealedBoxOpen(sealed, owner.box.pub, owner.box.priv.span());
  return plain ? std::string(plain->begin(), plain->end()) : "";
}

// Writes bytes as a JSON array of decimals: {1, 2} becomes "[1,2," and the last comma is then
// replaced, giving "[1,2]". `bytes` must not be empty, or the opening bracket would be
// overwritten.
std::string Numbers(base::ByteSpan bytes) {
  std::string out = "[";
  for (uint8_t b : bytes) out += std::to_string(b) + ",";
  out.back() = ']';
  return out;
}

TEST(OwnerEnvelope, GenerationZeroCarriesItsSeedTwice) {
  Owner owner;
  Realm g0 = testing::Founding();
  base::Result<std::vector<uint8_t>> sealed = SealOwnerEnvelope(owner.box.pub, g0, "");
  ASSERT_TRUE(sealed.ok());
  // Fixes the field order and shows that an empty hub leaves its key out. The root is the same
  // seed, since this is generation 0.
  EXPECT_EQ(Plaintext(*sealed, owner),
            R"({"kind":"tavry/realm/owner-envelope/v1","gen":0,"seed":)" + Numbers(g0.seed) +
                R"(,"names":{"realm":)" + Numbers(g0.ID32()) + R"(,"list":)" +
                Numbers(g0.ListID()) + R"(},"root":)" + Numbers(g0.seed) + "}");
  base::Result<OwnerEnvelope> env = OpenOwnerEnvelope(*sealed, owner.box.pub, owner.box.priv);
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->kind, kOwnerEnvelopeKind);
  EXPECT_TRUE(env->seed == g0.seed);
  EXPECT_TRUE(env->root == g0.seed);
  EXPECT_EQ(env->hub, "");
  Realm back = env->Realm();
  EXPECT_EQ(back.ID32(), g0.ID32());
  EXPECT_EQ(back.SignPub(), g0.SignPub());
}

TEST(OwnerEnvelope, LaterGenerationsAndTheirLinks) {
  Owner owner;
  Realm g2 = testing::Later(2);
  Realm rootless = testing::Later(3);
  // Stands for a sender that does not know generation 0's seed.
  rootless.root = base::Key32();
  // Seals and opens in one step; both results are dereferenced unchecked, so it suits only realms
  // expected to succeed.
  auto open = [&](const Realm& r) {
    return *OpenOwnerEnvelope(*SealOwnerEnvelope(owner.box.pub, r, "hub.example:443"),
                              owner.box.pub, owner.box.priv);
  };
  OwnerEnvelope env = open(g2);
  EXPECT_EQ(env.gen, 2u);
  EXPECT_EQ(env.hub, "hub.example:443");
  EXPECT_TRUE(env.root == testing::Founding().seed);
  EXPECT_EQ(env.names, g2.names);
  EXPECT_TRUE(open(rootless).root.IsZero());

  // The vault set is needed to build the link, but MatchesLink compares only the generation, the
  // names and the three derived public keys.
  std::vector<Hash32> set = RealmVaultSetSeeded({}, g2.ID32(), g2.seed);
  RealmLink link = LinkFor(g2, nullptr, set, 1, false);
  EXPECT_TRUE(env.MatchesLink(link));
  RealmLink other_gen = link;
  other_gen.gen = 3;
  EXPECT_FALSE(env.MatchesLink(other_gen));
  // A box anyone sealed with the right names but a seed of their own matches no link.
  Realm forged = g2;
  // Names and root stay right, so only the keys derived from the seed can cause the refusal.
  forged.seed = base::Key32(testing::Seq<32>(77));
  EXPECT_FALSE(open(forged).MatchesLink(link));
  // One flipped bit in the list id is enough, as the later generation takes its names from the
  // envelope.
  OwnerEnvelope renamed = env;
  renamed.names.list[0] ^= 1;
  EXPECT_FALSE(renamed.MatchesLink(link));
  // The right generation with a root seed that is not generation 0's.
  Realm other_root = g2;
  // Seed and names still fit the link, so this refusal comes from the root check alone.
  other_root.root = base::Key32(testing::Seq<32>(78));
  EXPECT_FALSE(open(other_root).MatchesLink(link));
  Realm rootless2 = g2;
  rootless2.root = base::Key32();
  // A missing root is no mismatch, unlike a wrong one.
  EXPECT_TRUE(open(rootless2).MatchesLink(link));
  EXPECT_TRUE(OwnerEnvelope(open(testing::Founding()))
                  .MatchesLink(LinkFor(testing::Founding(), nullptr, set, 0, false)));
}

TEST(OwnerEnvelope, RefusesOtherBoxesAndKinds) {
  Owner owner, stranger;
  Realm g0 = testing::Founding();
  base::JsonWriter master_kind;
  master_kind.BeginObject().Field("kind", kVaultMasterKind).Field("gen", 0).EndObject();
  base::JsonWriter bad_seed;
  bad_seed.BeginObject().Field("kind", kOwnerEnvelopeKind).Field("seed", "x").EndObject();
  // Each case stops at a different step: the box key, the kind, a field's type, the JSON parse,
  // and a length below the 48 bytes that a sealed box adds to its message.
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"sealed to another key", *SealOwnerEnvelope(stranger.box.pub, g0, "")},
      {"a vault master's kind", *internal::SealJson(master_kind, owner.box.pub)},
      {"a seed that is text", *internal::SealJson(bad_seed, owner.box.pub)},
      {"no JSON", base::SealedBoxSeal(base::Bytes("kind"), owner.box.pub)},
      {"47 bytes", std::vector<uint8_t>(47, 0)},
  };
  for (const auto& [name, sealed] : cases) {
    base::Result<OwnerEnvelope> env = OpenOwnerEnvelope(sealed, owner.box.pub, owner.box.priv);
    ASSERT_FALSE(env.ok()) << name;
    EXPECT_EQ(env.error(), ErrNotOwnerEnvelope) << name;
  }
}

TEST(VaultMaster, OpensForItsVaultAndGeneration) {
  Realm g2 = testing::Later(2);
  base::Key32 master(testing::Seq<32>(60));
  base::Result<std::vector<uint8_t>> sealed =
      SealVaultMaster(g2.OwnersBoxKey().pub, testing::kRealmVault, 7, master);
  ASSERT_TRUE(sealed.ok());
  base::Result<VaultMaster> opened = OpenVaultMaster(g2, *sealed, testing::kRealmVault);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->epoch, 7);
  EXPECT_TRUE(opened->master == master);

  Owner owner;
  // The first is stopped by the vault id inside the box and the second by the box key, which
  // differs between generations. The third opens with the right pair but carries another kind.
  const std::pair<std::string, base::Result<VaultMaster>> refused[] = {
      {"another vault", OpenVaultMaster(g2, *sealed, testing::kOtherVault)},
      {"another generation", OpenVaultMaster(testing::Later(3), *sealed, testing::kRealmVault)},
      {"an owner envelope", OpenVaultMaster(g2, *SealOwnerEnvelope(g2.OwnersBoxKey().pub, g2, ""),
                                            testing::kRealmVault)},
  };
  for (const auto& [name, r] : refused) {
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), ErrNotVaultMaster) << name;
    EXPECT_EQ(r.error().Text(), "vsync: not this vault's master sealed to the realm's owners");
  }
}

}  // namespace
}  // namespace tavry::vsync
