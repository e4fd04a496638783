/*
 * Checks how a vault's entry and this device's own record go into a person set held in memory,
 * with no file or open vault involved. The entry cases run through a table: each builds a fresh
 * set around one recorded entry, alters a copy of what the device would offer, puts it, and looks
 * at the returned flag and the result. The device record is tested as one sequence on a single
 * set, so its steps depend on their order. Stamps are taken from the real clock, so times are
 * compared by order rather than by exact value.
 */
#include "identity/vault_entry_put.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/clock.h"

namespace tavry::identity {
namespace {

// Milliseconds, so under 17 minutes after the Unix epoch: a stamp taken from the real clock is
// later than this, which lets the tests tell a new stamp from a recorded one.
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
  // The first byte marks this key, so the case of the forgotten entry can tell that the offered
  // master was taken over.
  base::Key32 master;
  master[0] = 1;
  e.master = master;
  return e;
}

// Pushes the entry directly instead of going through PutVaultEntry, so a case can start from a
// deleted or forgotten entry with its times intact.
vsync::PersonSet WithEntry(const vsync::VaultEntry& e) {
  vsync::PersonSet set;
  set.version = 1;
  set.vaults.push_back(e);
  return set;
}

// What this device would put: the recorded entry as the vault sees it now, no times.
vsync::VaultEntry Offered() {
  // With the prior names cleared, the cases that expect no change also show that an offer without
  // them does not count as a difference.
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
  // The name is captured by value because the returned lambda outlives the parameter.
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
         // The name being left goes to the end: {"Old"} while called "Notes" becomes {"Old",
         // "Notes"}.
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
         // The name taken up again leaves the prior names, so "Old" is not both the current and a
         // prior name, and "Notes" takes its place.
         EXPECT_EQ(e.prior_names, (std::vector<std::string>{"Notes"}));
       }},
      {"nine renames keep eight",
       [](vsync::VaultEntry& e) {
         // Already at kMaxPriorNames. Adding "Notes" would make nine, so the oldest, "p1", is
         // dropped from the front.
         e.prior_names = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
       },
       true, rename_to("Work"), true,
       [](const vsync::VaultEntry& e) {
         EXPECT_EQ(e.prior_names,
                   (std::vector<std::string>{"p2", "p3", "p4", "p5", "p6", "p7", "p8", "Notes"}));
       }},
      {"a deleted entry is frozen", [](vsync::VaultEntry& e) { e.deleted_at = kThen; }, true,
       [](vsync::VaultEntry& e) {
         // The claim is held here, so it is the deletion that blocks the rename, not a missing
         // claim.
         e.name = "Work";
         e.node = "other:1";
       },
       false, nullptr},
      {"a forgotten entry comes back with its keys",
       [](vsync::VaultEntry& e) {
         e.forgotten_at = kThen;
         // The recorded master is removed so that the one found afterwards can only have come from
         // the offer.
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
    // The flag alone would miss a put that alters the set yet returns false, so the fingerprint is
    // compared with the copy taken before.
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
  // The offer carries zero times, so the stamps seen here were set by the put. Offering the same
  // entry again must then change nothing.
  const vsync::VaultEntry* got = set.Vault(Recorded().vault_id);
  ASSERT_NE(got, nullptr);
  EXPECT_GT(got->added_at, 0);
  EXPECT_EQ(got->added_at, got->updated_at);
  EXPECT_FALSE(PutVaultEntry(set, false, Offered()));
}

// This device's record as a vault of it puts itself: made once, its label and the vault device
// of each vault taken over with one stamp, and the vaults forgotten or deleted dropped.
TEST(PersonSetDevices, PutSelfInVaultAndDropForgotten) {
  vsync::PersonDevice self;
  self.id = {0xd1};
  self.name = "desk";
  self.platform = "linux";
  const vsync::VaultDevice a{{0xa1}, {0x01}, {0x11}}, b{{0xb1}, {0x02}, {0x12}};
  vsync::PersonSet set;
  set.version = 1;
  ASSERT_TRUE(PutSelfInVault(set, self, a, kThen));
  ASSERT_EQ(set.devices.size(), 1u);
  // A reference into the vector: it holds only while no device is added, which the size check
  // after the steps confirms.
  const vsync::PersonDevice& rec = set.devices[0];
  EXPECT_EQ(rec.added_at, kThen);
  EXPECT_GT(rec.updated_at, kThen);  // made, then its first vault device stamped
  EXPECT_EQ(rec.in_vaults, std::vector<vsync::VaultDevice>{a});
  EXPECT_FALSE(PutSelfInVault(set, self, a, kThen + 10));  // nothing new

  struct Step {
    const char* name;
    std::function<void(vsync::PersonDevice& self, vsync::VaultDevice& here)> change;
    std::vector<vsync::VaultDevice> after;
    const char* label;
  };
  // Each step starts from the set the previous one left, so the expected lists accumulate. A new
  // vault device replaces the old one in its place, keeping vault a ahead of b.
  const Step steps[] = {
      {"a second vault", [&](auto&, auto& here) { here = b; }, {a, b}, "desk"},
      {"the same vault with a new vault device",
       [&](auto&, auto& here) {
         here = a;
         here.device = {0x03};
       },
       {{a.vault, {0x03}, a.pub}, b},
       "desk"},
      {"a new host name",
       [&](auto& me, auto& here) {
         me.name = "laptop";
         // Uses b, which the set already records, so the label is the only difference. Leaving
         // `here` at a would put device 0x01 back over 0x03.
         here = b;
       },
       {{a.vault, {0x03}, a.pub}, b},
       "laptop"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    vsync::PersonDevice me = self;
    vsync::VaultDevice here = a;
    s.change(me, here);
    const int64_t before = set.devices[0].updated_at;
    EXPECT_TRUE(PutSelfInVault(set, me, here, kThen));
    EXPECT_EQ(set.devices[0].in_vaults, s.after);
    EXPECT_EQ(set.devices[0].name, s.label);
    EXPECT_GT(set.devices[0].updated_at, before);
    // Room for just one stamp: if the clock still reads `before`, a single stamp may give before +
    // 1, while a second one would reach before + 2 and fail.
    EXPECT_LE(set.devices[0].updated_at, std::max(before + 1, base::NowUnixMillis()));
    // Carries the label forward, as each step copies `self`; a step after the rename would
    // otherwise put "desk" back.
    self.name = me.name;
  }
  EXPECT_EQ(set.devices.size(), 1u);

  // Vault a is forgotten: its vault device leaves the record; b, and vaults without an entry,
  // stay.
  vsync::VaultEntry forgotten = Recorded();
  forgotten.vault_id = a.vault;
  forgotten.forgotten_at = kThen;
  set.vaults.push_back(forgotten);
  const int64_t before = set.devices[0].updated_at;
  EXPECT_TRUE(DropForgottenFromSelf(set, self.id));
  EXPECT_EQ(set.devices[0].in_vaults, std::vector<vsync::VaultDevice>{b});
  EXPECT_GT(set.devices[0].updated_at, before);
  // The first call already removed vault a's device, so a repeat finds nothing to drop and reports
  // no change.
  EXPECT_FALSE(DropForgottenFromSelf(set, self.id));
  EXPECT_FALSE(DropForgottenFromSelf(set, {0xee}));  // no such record
}

}  // namespace
}  // namespace tavry::identity
