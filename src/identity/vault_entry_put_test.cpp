#include "identity/vault_entry_put.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavry::identity {
namespace {

constexpr int64_t kThen = 1'000'000;

vsync::VaultEntry Recorded() {
  vsync::VaultEntry e;
  e.vault_id = {7, 7, 7, 7};
  e.node = "node.example:7443";
  e.ws_port = 7444;
  e.name = "Notes";
  e.prior_names = {"Old"};
  e.added_at = e.updated_at = kThen;
  e.keyring.version = 1;
  e.keyring.vault_id = e.vault_id;
  e.keyring.key_gen = 1;
  base::Key32 master;
  master[0] = 1;
  e.master = master;
  return e;
}

vsync::PersonSet WithEntry(const vsync::VaultEntry& e) {
  vsync::PersonSet set;
  set.version = 1;
  set.vaults.push_back(e);
  return set;
}

// What this device would put: the recorded entry as the vault sees it now, no times.
vsync::VaultEntry Offered() {
  vsync::VaultEntry e = Recorded();
  e.prior_names.clear();
  e.added_at = e.updated_at = 0;
  return e;
}

TEST(PersonSetDevices, PutVaultEntryTable) {
  struct Case {
    const char* name;
    std::function<void(vsync::VaultEntry& recorded)> before;  // the set's entry
    bool claim;
    std::function<void(vsync::VaultEntry& offered)> offer;
    bool changed;
    std::function<void(const vsync::VaultEntry& got)> check;
  };
  auto none = [](vsync::VaultEntry&) {};
  auto rename_to = [](std::string n) { return [n](vsync::VaultEntry& e) { e.name = n; }; };
  const Case cases[] = {
      {"times only", none, true, [](vsync::VaultEntry& e) { e.updated_at = kThen + 5; }, false,
       nullptr},
      {"fields outside the fingerprint", none, true,
       [](vsync::VaultEntry& e) { e.keyring.home_gen = 9; }, false, nullptr},
      {"empty node keeps the recorded one", none, false,
       [](vsync::VaultEntry& e) {
         e.node.clear();
         e.ws_port = 0;
       },
       false, nullptr},
      {"rename without the claim", none, false, rename_to("Work"), false, nullptr},
      {"rename with the claim", none, true, rename_to("Work"), true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.name, "Work");
         EXPECT_EQ(e.prior_names, (std::vector<std::string>{"Old", "Notes"}));
         EXPECT_GT(e.updated_at, kThen);
       }},
      {"a name already among the prior names moves to the end",
       [](vsync::VaultEntry& e) {
         e.prior_names = {"Notes", "Old"};
       },
       true, rename_to("Work"), true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.prior_names, (std::vector<std::string>{"Old", "Notes"}));
       }},
      {"renaming back", none, true, rename_to("Old"), true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.name, "Old");
         EXPECT_EQ(e.prior_names, (std::vector<std::string>{"Notes"}));
       }},
      {"nine renames keep eight",
       [](vsync::VaultEntry& e) {
         e.prior_names = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
       },
       true, rename_to("Work"), true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.prior_names,
                   (std::vector<std::string>{"p2", "p3", "p4", "p5", "p6", "p7", "p8", "Notes"}));
       }},
      {"a deleted entry is frozen", [](vsync::VaultEntry& e) { e.deleted_at = kThen; }, true,
       [](vsync::VaultEntry& e) {
         e.name = "Work";
         e.node = "other:1";
       },
       false, nullptr},
      {"a forgotten entry comes back with its keys",
       [](vsync::VaultEntry& e) {
         e.forgotten_at = kThen;
         e.master.reset();
       },
       false, none, true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.forgotten_at, 0);
         ASSERT_TRUE(e.master.has_value());
         EXPECT_EQ((*e.master)[0], 1);
         EXPECT_GT(e.updated_at, kThen);
       }},
      {"a moved node is taken with a new stamp", none, false,
       [](vsync::VaultEntry& e) { e.node = "moved.example:1"; }, true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.node, "moved.example:1");
         EXPECT_GT(e.updated_at, kThen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsync::VaultEntry recorded = Recorded();
    c.before(recorded);
    vsync::PersonSet set = WithEntry(recorded);
    const vsync::PersonSet was = set;
    vsync::VaultEntry offered = Offered();
    c.offer(offered);
    EXPECT_EQ(PutVaultEntry(set, c.claim, offered), c.changed);
    if (!c.changed) {
      EXPECT_EQ(set.Fingerprint(), was.Fingerprint());
    }
    if (c.check) c.check(*set.Vault(recorded.vault_id));
  }
}

TEST(PersonSetDevices, PutVaultEntryOfANewVaultStampsItNow) {
  vsync::PersonSet set;
  set.version = 1;
  EXPECT_TRUE(PutVaultEntry(set, false, Offered()));
  const vsync::VaultEntry* got = set.Vault(Recorded().vault_id);
  ASSERT_NE(got, nullptr);
  EXPECT_GT(got->added_at, 0);
  EXPECT_EQ(got->added_at, got->updated_at);
  EXPECT_FALSE(PutVaultEntry(set, false, Offered()));
}

}  // namespace
}  // namespace tavry::identity
