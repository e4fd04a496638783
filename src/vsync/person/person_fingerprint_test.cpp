/*
 * Pins the fingerprint from three sides. One test spells out the expected text by hand and hashes
 * it, which fixes the line format itself. Another shows what must not matter: list order, and
 * fields that no line carries. The last makes one edit at a time to a full set and expects a
 * different digest, so a field dropped from the lines shows up by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/sha256.h"
#include "vsync/person/person_set.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FullPersonSet;
using testing::KeyOf;

// Hashes the text in one piece, where the fingerprint feeds it through a buffer.
Hash32 DigestOf(std::string_view text) { return base::Sha256Of(base::Bytes(text)); }

TEST(PersonSetFingerprint, IsTheDigestOfItsLines) {
  EXPECT_EQ(PersonSet{}.Fingerprint(),
            DigestOf("roots 0\ndevices 0\nvaults 0\nrealms 0\nmemberships 0\n"));

  // One root, one vault with nothing but a name, and an own organisation at generation 0 whose
  // previous seed is set (so it has a "gen" line) and which has a home.
  PersonSet set;
  std::vector<uint8_t> root(32, 0);
  root[0] = 1;
  root[1] = 2;
  // The negative time checks that the sign is written: the line starts with "-5", ahead of the
  // root's bytes.
  set.roots.push_back(RootEntry{root, -5});
  VaultEntry vault;
  vault.name = "A b";
  vault.keyring.key_gen = 7;
  set.vaults.push_back(vault);
  RealmEntry realm;
  realm.created_at = 3;
  // With gen left at 0, this seed alone brings in the "gen" line, where it appears as ones32.
  realm.prev_seed = KeyOf(1);
  realm.home = NodeRef{"h", 4};
  set.realms.push_back(realm);
  std::string zeros16 = "[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]";
  std::string zeros32 = "[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]";
  std::string ones32 = "[1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1]";
  // Doubled spaces mark empty values: in the vault line the node before port 0 and limited_to
  // before key_gen 7, and at the start of the realm line the hub and org. The four zeros after "A
  // b" are three times and the key ring's version.
  std::string text =
      "roots 1\n-5 [1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]\n"
      "devices 0\nvaults 1\n" +
      zeros16 + "  0 A b 0 0 0 0 " + zeros16 + " false false 0  7\nscopes 0\n" + "realms 1\n  " +
      zeros32 + " 3\ngen 0 " + zeros32 + " " + zeros32 + " " + zeros32 + " " + ones32 +
      " 0 0\nhome h 4\nmemberships 0\n";
  EXPECT_EQ(set.Fingerprint(), DigestOf(text));
}

TEST(PersonSetFingerprint, IgnoresListOrderAndUncoveredFields) {
  const PersonSet set = FullPersonSet();
  PersonSet reordered = set;
  std::reverse(reordered.roots.begin(), reordered.roots.end());
  std::reverse(reordered.devices.begin(), reordered.devices.end());
  std::reverse(reordered.realms.begin(), reordered.realms.end());
  std::reverse(reordered.devices[1].excluded.begin(), reordered.devices[1].excluded.end());
  std::reverse(reordered.vaults[0].scopes.begin(), reordered.vaults[0].scopes.end());
  std::reverse(reordered.vaults[0].watches.begin(), reordered.vaults[0].watches.end());
  EXPECT_EQ(reordered.Fingerprint(), set.Fingerprint());

  PersonSet uncovered = set;
  // The fields changed from here on travel in the encoding, but no fingerprint line carries them,
  // so the digest has to stay the same.
  uncovered.vaults[0].keyring.devices.clear();
  uncovered.vaults[0].keyring.home_gen = 9;
  uncovered.vaults[0].keyring.recovery.reset();
  uncovered.memberships[0].invite_key = KeyOf(9);
  uncovered.memberships[0].invite_until = 1;
  uncovered.memberships[0].grant->tag_priv = KeyOf(9);
  uncovered.memberships[0].chain->tag = PubKey{9};
  uncovered.memberships[0].chain->owners = PubKey{9};
  EXPECT_EQ(uncovered.Fingerprint(), set.Fingerprint());
  EXPECT_EQ(set, FullPersonSet()) << "the caller's set keeps its order";
}

TEST(PersonSetFingerprint, CoversEveryNamedField) {
  const Hash32 base = FullPersonSet().Fingerprint();
  // The edits index lists and dereference optionals without checking, so FullPersonSet has to
  // supply a device with an exclusion, a membership with a grant and a chain, and so on. Setting
  // pending_gen or realm_gen to 0 removes a whole line.
  const std::pair<const char*, std::function<void(PersonSet&)>> edits[] = {
      {"a root's time", [](PersonSet& s) { s.roots[0].created_at++; }},
      {"a device's name", [](PersonSet& s) { s.devices[0].name += "x"; }},
      {"an exclusion", [](PersonSet& s) { s.devices[0].excluded.pop_back(); }},
      {"a vault key in a device", [](PersonSet& s) { s.devices[0].in_vaults[0].pub[0] ^= 1; }},
      {"the key ring's generation", [](PersonSet& s) { s.vaults[0].keyring.key_gen++; }},
      {"an absent master", [](PersonSet& s) { s.vaults[0].master.reset(); }},
      {"an all-zero master", [](PersonSet& s) { s.vaults[0].master = base::Key32(); }},
      {"an absent personal key", [](PersonSet& s) { s.vaults[0].personal_key.reset(); }},
      {"a deletion", [](PersonSet& s) { s.vaults[0].deleted_at = 1; }},
      {"a scope key", [](PersonSet& s) { s.vaults[0].scopes[0].keys[1] = KeyOf(1); }},
      {"a watch", [](PersonSet& s) { s.vaults[0].watches[0].on ^= true; }},
      {"the recovery", [](PersonSet& s) { s.recovery.reset(); }},
      {"a writer", [](PersonSet& s) { s.phrases[0].writer = KeyOf(1); }},
      {"a pending generation", [](PersonSet& s) { s.realms[0].pending_gen = 0; }},
      {"a membership role", [](PersonSet& s) { s.memberships[0].role = "owner"; }},
      {"a membership credential", [](PersonSet& s) { s.memberships[0].credential = "c"; }},
      {"an inviting owner", [](PersonSet& s) { s.memberships[0].owner_name = "Ada"; }},
      {"a grant's realm generation", [](PersonSet& s) { s.memberships[0].grant->realm_gen = 0; }},
      {"a pinned key", [](PersonSet& s) { s.memberships[0].chain->signs.pop_back(); }},
  };
  for (const auto& [name, edit] : edits) {
    // A fresh set for each edit keeps the cases independent, so a failure points at one field.
    PersonSet changed = FullPersonSet();
    edit(changed);
    EXPECT_NE(changed.Fingerprint(), base) << name;
  }
}

}  // namespace
}  // namespace tavry::vsync
