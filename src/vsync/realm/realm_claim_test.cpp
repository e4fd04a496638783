/*
 * Exercises claim checking with signed claims made from fixed test keys, and then how the keyring
 * and the vault claimers rely on it. The tests take a founding generation and later ones of the
 * same organisation, have them claim a vault, and check the bytes as made, altered, or held
 * against another vault. Certified makes the administrator forms with a chosen certificate end and
 * claim time. The last test follows the whole path, from a claimer through a newly minted vault to
 * the identity space its keyring reports.
 */
#include "vsync/realm/realm_claim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsync/keys/keyring.h"
#include "vsync/realm/claim_format.h"
#include "vsync/realm/internal/realm_internal.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_test_util.h"
#include "vsync/realm/vault_claimers.h"

namespace tavry::vsync {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::kRealmVault;

template <typename A>
Bytes Of(const A& a) {
  return Bytes(a.begin(), a.end());
}

// A certified claim of `realm` (form B at generation 0, form D above) whose certificate ends at
// `until`, made at `time`.
Bytes Certified(const Realm& realm, int64_t until, int64_t time) {
  // The clock lambda holds `time` by value and is the claimer's only source of the claim time, so
  // a test can place a claim exactly at the certificate's end or 1 ms past it.
  AdminClaimer admin{testing::Claimer(),
                     realm.ID(),
                     realm.gen,
                     Of(realm.SignPub()),
                     {},
                     Of(realm.ClaimCert(testing::ClaimerPub(), until)),
                     until,
                     [time] { return time; }};
  // Only a generation above 0 is asked for its generation certificate; at 0 the field stays empty
  // and the claim comes out in the 208-byte form.
  if (realm.gen != 0) admin.gen_cert = Of(*realm.GenCert());
  return admin.ClaimVault(kRealmVault);
}

// Works on its own copy, so the caller's claim stays intact for the next case; `at` must be below
// the size.
Bytes WithByte(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

TEST(RealmClaim, EveryFormVerifiesForItsVaultOnly) {
  const Realm f = testing::Founding();
  const Realm l = testing::Later(2);
  const std::pair<std::string, Bytes> forms[] = {
      {"A", f.ClaimVault(kRealmVault)},
      {"B", Certified(f, testing::kUntil, testing::kClaimTime)},
      {"C", l.ClaimVault(kRealmVault)},
      {"D", Certified(l, testing::kUntil, testing::kClaimTime)},
  };
  for (const auto& [name, claim] : forms) {
    EXPECT_EQ(VerifyRealmClaim(claim, kRealmVault), f.ID32()) << name;
    EXPECT_FALSE(VerifyRealmClaim(claim, testing::kOtherVault)) << name;
    EXPECT_EQ(IdentitySpaceOf(claim, kRealmVault), RealmIdentity(f.ID())) << name;
    // For another vault the claim counts as none, so the space falls back to that vault's own id.
    EXPECT_EQ(IdentitySpaceOf(claim, testing::kOtherVault), testing::kOtherVault) << name;
    // Every byte is bound: by a signature or by the shape.
    for (size_t i = 0; i < claim.size(); ++i) {
      // Flipping the lowest bit always changes the byte, so no position is tried with an unaltered
      // claim. ASSERT ends the whole test at the first accepted change, leaving later forms
      // untried.
      ASSERT_FALSE(VerifyRealmClaim(WithByte(claim, i, claim[i] ^ 0x01), kRealmVault))
          << name << " byte " << i;
    }
  }
}

TEST(RealmClaim, ShapesTimesAndVersions) {
  const Realm f = testing::Founding();
  const Realm l = testing::Later(2);
  const int64_t until = testing::kUntil;
  // Claim time equals certificate end here. The end is inclusive: `until` passes and `until + 1`
  // is refused in the cases below.
  Bytes form_b = Certified(f, until, until);
  Bytes form_c = l.ClaimVault(kRealmVault);
  Bytes form_d = Certified(l, until, until);
  // ClaimVault at generation 0 gives the 96-byte form, so this claim is built directly.
  Bytes gen0_rc = internal::ClaimGen(f, kRealmVault);  // "RC" version 2 naming generation 0
  // With the length confirmed as that of form C, the refusal expected below cannot come from a
  // wrong size.
  ASSERT_EQ(gen0_rc.size(), claim_format::kFormC);
  struct Case {
    std::string name;
    Bytes claim;
    bool valid;
  };
  // Length and version byte must agree: changing byte 2 of a 199-byte or 311-byte claim is refused
  // although the length itself is a known one.
  const Case cases[] = {
      {"certified at its end", form_b, true},
      {"certified 1 ms after its end", Certified(f, until, until + 1), false},
      {"certified, 207 bytes", Bytes(form_b.begin(), form_b.end() - 1), false},
      {"certified, 209 bytes",
       [&] {
         Bytes b = form_b;
         b.push_back(0);
         return b;
       }(),
       false},
      {"199 bytes with version 3", WithByte(form_c, 2, 3), false},
      {"311 bytes with version 2", WithByte(form_d, 2, 2), false},
      {"199 bytes beginning RD", WithByte(form_c, 1, 'D'), false},
      {"RC of generation 0", gen0_rc, false},
      {"RC until = claim time", form_d, true},
      {"RC until 1 ms before claim time", Certified(l, until - 1, until), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyRealmClaim(c.claim, kRealmVault).has_value(), c.valid) << c.name;
  }
  // The internal checks divide the forms: the certified check accepts form B, while the generation
  // check accepts form D and gives nothing for form B.
  EXPECT_EQ(internal::VerifyCertifiedClaim(form_b, kRealmVault), f.ID32());
  EXPECT_FALSE(internal::VerifyCertifiedClaim(form_b, testing::kOtherVault));
  EXPECT_FALSE(internal::VerifyGenClaim(form_b, kRealmVault));
  EXPECT_EQ(internal::VerifyGenClaim(form_d, kRealmVault), f.ID32());
}

TEST(RealmClaim, SignerIsReadWithoutChecking) {
  const Realm l = testing::Later(2);
  Bytes junk(96, 0);
  // The values run 0, 7, 14 and wrap at 256 (index 37 gives 259, stored as 3). None repeats within
  // 96 bytes, so reading the signer from a wrong offset would show.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 7);
  PubKey first{};
  std::copy_n(junk.begin(), first.size(), first.begin());
  EXPECT_EQ(ClaimSigner(junk), first);
  EXPECT_EQ(ClaimSigner(l.ClaimVault(kRealmVault)), l.SignPub());
  // Even in a certified claim the signer reported is the generation's signing key, not the claimer
  // key that the certificate names.
  EXPECT_EQ(ClaimSigner(Certified(l, 1, 1)), l.SignPub());
  EXPECT_EQ(ClaimSigner(Certified(testing::Founding(), 1, 1)), testing::Founding().ID32());
  // 100 bytes match none of the four lengths 96, 199, 208 and 311.
  EXPECT_FALSE(ClaimSigner(Bytes(100, 0)));
}

TEST(RealmClaim, LaterClaim) {
  const Realm f = testing::Founding();
  Realm other;
  // A different seed makes another organisation. It is moved on three times so that its claim
  // outranks generation 2, and the refusal then rests on the organisation alone.
  other.seed = base::Key32(testing::Seq<32>(90));
  base::Result<Realm> other1 = other.NextGeneration();
  base::Result<Realm> other2 = other1->NextGeneration();
  base::Result<Realm> other3 = other2->NextGeneration();
  const Bytes invalid(96, 1);
  const Bytes gen0 = f.ClaimVault(kRealmVault);
  const Bytes gen2 = testing::Later(2).ClaimVault(kRealmVault);
  const Bytes gen3 = testing::Later(3).ClaimVault(kRealmVault);
  const Bytes certified0 = Certified(f, testing::kUntil, testing::kClaimTime);
  struct Case {
    std::string name;
    // One case binds a temporary empty vector here. Brace initialisation of this aggregate keeps
    // it alive as long as `cases`; a constructor on Case would leave the reference dangling.
    const Bytes& current;
    Bytes candidate;
    bool later;
  };
  // Only a strictly higher generation wins: 3 replaces 2 but not 3, and the plain and certified
  // forms of generation 0 tie.
  const Case cases[] = {
      {"both invalid", invalid, invalid, false},
      {"current invalid, candidate valid", invalid, gen0, true},
      {"current empty, candidate valid", Bytes(), gen2, true},
      {"same realm, 2 then 3", gen2, gen3, true},
      {"same realm, 3 then 3", gen3, gen3, false},
      {"same realm, 3 then 2", gen3, gen2, false},
      {"generation 0 forms never replace", gen0, certified0, false},
      {"other realm at a higher generation", gen2, other3->ClaimVault(kRealmVault), false},
      {"candidate for another vault", gen0, testing::Later(2).ClaimVault(testing::kOtherVault),
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LaterClaim(c.current, c.candidate, kRealmVault), c.later) << c.name;
}

TEST(RealmClaim, IdentityAndFingerprintTakeAnyKey) {
  EXPECT_EQ(RealmIdentity({}).size(), 16u);
  EXPECT_NE(RealmIdentity(Bytes{1}), RealmIdentity(Bytes{2}));
  std::string fingerprint = RealmFingerprint(Bytes(5, 9));
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The keyring asks these rules: a vault claimed by an organisation lies in its identity space,
// and takes only a later claim of the same organisation.
TEST(RealmClaimRules, AnswerTheKeyring) {
  RealmClaimRules rules;
  KeyringFile file;
  file.vault_id = kRealmVault;
  file.realm_claim = testing::Founding().ClaimVault(kRealmVault);
  base::Result<MadeRing> made = OwnerReplica(file, base::Key32(testing::Seq<32>(7)));
  ASSERT_TRUE(made.ok());
  KeyringPtr ring = made->ring;
  EXPECT_EQ(ring->IdentitySpace(rules), RealmIdentity(testing::Founding().ID()));
  // Offering the claim already held changes nothing, as generation 0 is not above 0.
  EXPECT_FALSE(ring->WithRealmClaim(testing::Founding().ClaimVault(kRealmVault), rules).changed);
  RingChange taken = ring->WithRealmClaim(testing::Later(2).ClaimVault(kRealmVault), rules);
  EXPECT_TRUE(taken.changed);
  EXPECT_EQ(taken.file.realm_claim, testing::Later(2).ClaimVault(kRealmVault));
  // The organisation is the right one, but a candidate must first verify on this ring's own vault.
  EXPECT_FALSE(
      ring->WithRealmClaim(testing::Later(2).ClaimVault(testing::kOtherVault), rules).changed);
}

// A vault minted under an organisation carries its claim, and so lies in its identity space;
// a generation without the root seed claims nothing and leaves the vault its own space.
TEST(VaultClaimers, MintedVaultsLieInTheirOrganisation) {
  const Realm f = testing::Founding();
  Realm rootless = testing::Later(3);
  rootless.root = base::Key32();
  // Builds an administrator under the founding organisation's id, whichever generation is passed.
  // The certificate is filled in below for all generations, the generation key and its certificate
  // only above 0.
  auto admin_at = [&](const Realm& gen) {
    AdminClaimer admin{testing::Claimer(), f.ID(), gen.gen, {}, {}, {}, testing::kUntil, [] {
                         return testing::kClaimTime;
                       }};
    admin.cert = Of(gen.ClaimCert(testing::ClaimerPub(), testing::kUntil));
    if (gen.gen != 0) {
      admin.gen_key = Of(gen.SignPub());
      admin.gen_cert = Of(*gen.GenCert());
    }
    return admin;
  };
  RealmVaultClaimer own0(f), own2(testing::Later(2)), none(rootless);
  AdminVaultClaimer admin0(admin_at(f)), admin5(admin_at(testing::Later(5)));
  struct Case {
    std::string name;
    VaultClaimer* claimer;
    size_t size;
  };
  // The size tells the form, and 0 means no claim; the loop derives the expected identity space
  // and verification result from it.
  const Case cases[] = {
      {"generation 0", &own0, 96},          {"generation 2", &own2, 199},
      {"without the root seed", &none, 0},  {"administrator at 0", &admin0, 208},
      {"administrator at 5", &admin5, 311},
  };
  RealmClaimRules rules;
  for (const Case& c : cases) {
    base::Result<MadeRing> made = NewVaultIn(c.claimer);
    ASSERT_TRUE(made.ok()) << c.name;
    // The vault is newly minted, so its claim has to be checked against this id and not
    // kRealmVault.
    const VaultID vault = made->ring->vault_id();
    EXPECT_EQ(made->file.realm_claim.size(), c.size) << c.name;
    std::array<uint8_t, 16> space = c.size == 0 ? vault : RealmIdentity(f.ID());
    EXPECT_EQ(made->ring->IdentitySpace(rules), space) << c.name;
    EXPECT_EQ(VerifyRealmClaim(made->file.realm_claim, vault).has_value(), c.size != 0) << c.name;
  }
}

}  // namespace
}  // namespace tavry::vsync
