/*
 * Checks the text DescribeSetChange gives for a table of edits to one small person set. A row's
 * edit runs on a fresh set from Base() and is compared with another untouched one, so rows cannot
 * affect each other. A last check calls DescribeChains directly for a chain that has vanished.
 */
#include "identity/person_diff.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavry::identity {
namespace {

vsync::PersonSet Base() {
  vsync::PersonSet set;
  set.version = 1;
  vsync::RootEntry root;
  root.root.assign(32, 1);
  set.roots.push_back(root);
  vsync::PersonDevice dev;
  // Four bytes are enough, since the text shows no more of an id: this device reads 0a1b2c3d.
  dev.id = {0x0a, 0x1b, 0x2c, 0x3d};
  dev.name = "laptop";
  dev.updated_at = 10;
  set.devices.push_back(dev);
  vsync::VaultEntry v;
  v.vault_id = {0xde, 0xad, 0xbe, 0xef};
  v.name = "Notes";
  v.keyring.key_gen = 1;
  vsync::ScopeKeysWire chain;
  chain.scope = {0x01, 0x02, 0x03, 0x04};
  chain.gen = 1;
  chain.keys[1][0] = 1;
  v.scopes.push_back(chain);
  set.vaults.push_back(v);
  return set;
}

TEST(PersonSetDevices, DescribesEachKindOfChange) {
  struct Case {
    const char* name;
    std::function<void(vsync::PersonSet&)> edit;
    std::string want;
  };
  const Case cases[] = {
      {"equal sets", [](vsync::PersonSet&) {}, "nothing visible"},
      {"a root and a device",
       [](vsync::PersonSet& s) {
         s.roots.push_back(s.roots[0]);
         s.roots.back().root.assign(32, 2);
         vsync::PersonDevice d;
         d.id = {0xff, 0, 0, 1};
         s.devices.push_back(d);
       },
       "roots 1→2; device ff000001 new"},
      {"label stamped again",
       [](vsync::PersonSet& s) {
         s.devices[0].name = "desk";
         s.devices[0].updated_at = 11;
       },
       "device 0a1b2c3d Name,UpdatedAt"},
      {"keyring at a later generation",
       [](vsync::PersonSet& s) {
         // The expected names come in field order, HomeGen before KeyGen, not in the order of
         // these assignments.
         s.vaults[0].keyring.key_gen = 2;
         s.vaults[0].keyring.home_gen = 2;
       },
       "vault deadbeef Keyring.HomeGen,Keyring.KeyGen"},
      {"only a chain's founder",
       [](vsync::PersonSet& s) {
         // DescribeChains has no words for a founder, but the field still differs, hence the empty
         // brackets.
         s.vaults[0].scopes[0].founder = {1, 2};
       },
       "vault deadbeef Scopes[]"},
      {"a chain gained 3, lost 1, moved on",
       [](vsync::PersonSet& s) {
         auto& c = s.vaults[0].scopes[0];
         // Key 1 was the chain's one key, so the text lists key 3 as gained and key 1 as lost.
         c.keys.erase(1);
         c.keys[3][0] = 3;
         c.gen = 3;
       },
       "vault deadbeef Scopes[01020304 gen 1→3 +key 3 -key 1]"},
      {"a chain's key differs, another new, one gone",
       [](vsync::PersonSet& s) {
         auto& chains = s.vaults[0].scopes;
         vsync::ScopeKeysWire extra;
         extra.scope = {9, 9, 9, 9};
         // Key 1 is on both sides with other bytes (1, now 7), so it "differs" and is neither
         // gained nor lost.
         chains[0].keys[1][0] = 7;
         chains[0].realm_claim = {1};
         chains.push_back(extra);
       },
       "vault deadbeef Scopes[01020304 key 1 differs realm claim; 09090909 new]"},
      {"a new vault and recovery",
       [](vsync::PersonSet& s) {
         vsync::VaultEntry v;
         v.vault_id = {0, 0, 0, 7};
         s.vaults.push_back(v);
         // Base() has no recovery, so even a default one counts as a change.
         s.recovery = vsync::PersonRecovery{};
       },
       "vault 00000007 new; recovery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsync::PersonSet after = Base();
    c.edit(after);
    EXPECT_EQ(DescribeSetChange(Base(), after), c.want);
  }
  vsync::PersonSet gone = Base();
  gone.vaults[0].scopes.clear();
  EXPECT_EQ(DescribeChains(Base().vaults[0].scopes, gone.vaults[0].scopes), "01020304 gone");
}

}  // namespace
}  // namespace tavry::identity
