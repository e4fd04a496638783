#include "orgs/vault_claims.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::orgs {
namespace {

vsync::Realm Generation(uint32_t gen) {
  vsync::Realm r;
  r.seed = base::Key32(base::Sha256Parts({base::Bytes("seed of acme")}));
  while (r.gen < gen) r = r.NextGeneration().value();
  return r;
}

vsync::RealmVaultEntry Entry(std::string id, uint32_t claim_gen, std::vector<uint8_t> claim) {
  vsync::RealmVaultEntry e;
  e.vault = std::move(id);
  e.claim = std::move(claim);
  e.claim_gen = claim_gen;
  e.updated_at = 10;
  return e;
}

// A generation above 0 re-signs the claims of other generations, in the 199-byte "RC" form, and
// leaves its own, those struck or deleted, and entries not keyed by a vault id as they are.
TEST(ResignClaims, TheCurrentGenerationSignsOnlyTheClaimsOfOthers) {
  const vsync::Realm gen3 = Generation(3);
  const std::string old(32, 'a'), own(32, 'b'), struck(32, 'c'), deleted(32, 'd');
  vsync::RealmDoc doc;
  doc.vaults[old] = Entry(old, 2, {1, 2});
  doc.vaults[own] = Entry(own, 3, {3});
  doc.vaults[struck] = Entry(struck, 2, {4});
  doc.vaults[struck].removed = 5;
  doc.vaults[deleted] = Entry(deleted, 2, {5});
  doc.vaults[deleted].deleted = 5;
  for (const std::string& bad : {std::string(31, 'a'), std::string(32, 'z'), std::string("a")}) {
    doc.vaults[bad] = Entry(bad, 2, {6});
  }
  const vsync::RealmDoc before = doc;

  ASSERT_TRUE(ResignClaims(doc, gen3));
  const vsync::RealmVaultEntry& resigned = doc.vaults.at(old);
  EXPECT_EQ(resigned.claim.size(), 199u);
  EXPECT_EQ(std::string(resigned.claim.begin(), resigned.claim.begin() + 2), "RC");
  EXPECT_EQ(resigned.claim_gen, 3u);
  EXPECT_GT(resigned.updated_at, 10);
  for (auto& [key, e] : doc.vaults) {
    if (key != old) {
      EXPECT_EQ(e, before.vaults.at(key)) << key;
    }
  }
  EXPECT_FALSE(ResignClaims(doc, gen3)) << "signed once";
}

// A generation without the root's certificate claims nothing, and changes nothing.
TEST(ResignClaims, AGenerationThatCannotClaimStopsAtOnce) {
  vsync::Realm rootless = Generation(3);
  rootless.root = base::Key32();
  vsync::RealmDoc doc;
  doc.vaults[std::string(32, 'a')] = Entry(std::string(32, 'a'), 2, {1});
  const vsync::RealmDoc before = doc;
  EXPECT_FALSE(ResignClaims(doc, rootless));
  EXPECT_EQ(doc, before);
}

}  // namespace
}  // namespace tavry::orgs
