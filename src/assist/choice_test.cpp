/*
 * Tests the choice of endpoints and the upkeep of shared records with small hand-built offers and
 * devices. The tables compare ids and reasons, which is enough to show order, filtering and
 * hiding. Separate checks then look at the content behind an id, since a device endpoint and a
 * shared record may carry the same one.
 */
#include "assist/choice.h"

#include <gtest/gtest.h>

namespace tavry::assist {
namespace {

Endpoint At(std::string id, std::string base_url) {
  Endpoint e;
  e.id = std::move(id);
  e.base_url = std::move(base_url);
  return e;
}
// Local and Hosted differ only in their address, which is what the cases on forbidden remote
// models turn on.
Endpoint Local(std::string id) { return At(std::move(id), "http://localhost:11434/v1"); }
Endpoint Hosted(std::string id) { return At(std::move(id), "https://api.example.com/v1"); }
// The defaults make a direct record, which Relayed does not count as served by a device.
Shared Record(Endpoint e, std::string by, std::string via = "direct", std::string device = "") {
  return Shared{std::move(e), std::move(by), std::move(via), std::move(device)};
}

std::vector<std::string> Ids(const Resolved& r) {
  std::vector<std::string> ids;
  for (const Target& t : r.targets) ids.push_back(t.endpoint.id);
  return ids;
}

TEST(ResolveTest, Table) {
  const std::string vault = "aa11";
  struct Case {
    const char* name;
    Offer offer;
    Device device;
    std::vector<std::string> want;
    std::string reason;
  };
  Device two;
  two.endpoints = {Local("e1"), Local("e2")};
  Device off = two;
  off.enabled = false;
  Device ordered = two;
  // "gone" matches no endpoint, so it must be skipped without disturbing the rest: e2 comes first
  // and the unnamed e1 follows.
  ordered.vaults[vault].order = {"gone", "e2"};
  Device all_off = two;
  // The switch for s1 shows that a shared record can be turned off like the device's own
  // endpoints.
  all_off.vaults[vault].use = {{"e1", false}, {"e2", false}, {"s1", false}};
  Device mixed;
  mixed.endpoints = {Hosted("h1"), Local("l1")};
  Device hosted_only = mixed;
  hosted_only.vaults[vault].use = {{"l1", false}};
  Device other_vault = two;
  other_vault.vaults["bb22"].use = {{"e1", false}};
  // The trailing false is `allow_remote`. The hosted s1 is still offered under it, since the ban
  // does not reach shared records.
  Offer shared{{Record(Hosted("s1"), "u2")}, false};
  Offer hiding{{Record(Hosted("e1"), "u2"), Record(Hosted("s1"), "u2")}, false};
  const Case cases[] = {
      {"off with endpoints", shared, off, {}, kReasonOff},
      {"nothing at all", {}, Device{}, {}, kReasonNone},
      {"order names a removed id and the second", {}, ordered, {"e2", "e1"}, ""},
      {"another vault's switches do not apply", {}, other_vault, {"e1", "e2"}, ""},
      {"every use false", shared, all_off, {}, kReasonSwitchedOff},
      {"remote forbidden keeps the local one", {}, mixed, {"l1"}, ""},
      {"remote forbidden, only hosted", {}, hosted_only, {}, kReasonRemote},
      {"remote forbidden, shared still given", shared, hosted_only, {"s1"}, ""},
      {"device endpoint hides a shared record", hiding, two, {"e1", "e2", "s1"}, ""},
  };
  for (const Case& c : cases) {
    Resolved r = Resolve(c.offer, vault, c.device);
    EXPECT_EQ(Ids(r), c.want) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
  }
  // With remote models allowed, h1 is no longer held back and comes before s1, as device endpoints
  // lead. The local l1 stays out because its switch is off.
  Offer allowed = shared;
  allowed.allow_remote = true;
  EXPECT_EQ(Ids(Resolve(allowed, vault, hosted_only)), (std::vector<std::string>{"h1", "s1"}));
}

TEST(ResolveTest, HiddenRecordIsTheDevicesOwnAndSharedKeepsItsRecord) {
  Device d;
  d.endpoints = {Local("e1")};
  Offer o{{Record(Hosted("e1"), "u2"), Record(Local("s1"), "u2", "device", "dd01")}, false};
  Resolved r = Resolve(o, "v", d);
  // The size is asserted first because the lines below index both targets.
  ASSERT_EQ(r.targets.size(), 2u);
  EXPECT_FALSE(r.targets[0].shared);
  // The local address proves that the device's own e1 was kept, since the record of the same id
  // has a hosted one.
  EXPECT_EQ(r.targets[0].endpoint.base_url, "http://localhost:11434/v1");
  EXPECT_FALSE(Relayed(r.targets[0]));
  EXPECT_TRUE(r.targets[1].shared);
  EXPECT_EQ(r.targets[1].shared_by, "u2");
  EXPECT_TRUE(Relayed(r.targets[1]));
}

TEST(OwedTest, Table) {
  const std::string me = "u1";
  const std::string here = "dd01";
  // One record for each way through Owed: still on the device, gone but served here, gone and
  // served by another device, gone and direct, and shared by someone else.
  Offer offer{{
                  Record(Local("kept"), me, "device", here),
                  Record(Local("gone-here"), me, "device", here),
                  Record(Local("gone-elsewhere"), me, "device", "dd02"),
                  Record(Hosted("gone-direct"), me, "direct"),
                  Record(Local("theirs"), "u2", "device", here),
              },
              false};
  Device device;
  // The device also has "theirs", yet no case lists it, because u2 shared that record.
  device.endpoints = {Local("kept"), Local("theirs")};
  // Only the device's copy has this name, so the last check can tell which copy is shared again.
  device.endpoints[0].name = "renamed";
  Device off = device;
  off.enabled = false;
  struct Case {
    const char* name;
    std::string user;
    bool owner;
    // A reference, so `device` and `off` must outlive the table.
    const Device& device;
    std::vector<std::string> share;
    std::vector<std::string> withdraw;
  };
  const Case cases[] = {
      {"owner: again, and withdraw only what this device served",
       me,
       true,
       device,
       {"kept"},
       {"gone-here"}},
      {"non-owner never shares again", me, false, device, {}, {"gone-here"}},
      {"assistant off withdraws every own record this device has",
       me,
       true,
       off,
       {},
       {"kept", "gone-here"}},
      {"no user id owes nothing", "", true, device, {}, {}},
  };
  for (const Case& c : cases) {
    Owing o = Owed(offer, c.user, here, c.owner, c.device);
    std::vector<std::string> share;
    for (const Endpoint& e : o.share) share.push_back(e.id);
    EXPECT_EQ(share, c.share) << c.name;
    EXPECT_EQ(o.withdraw, c.withdraw) << c.name;
  }
  Owing again = Owed(offer, me, here, true, device);
  ASSERT_EQ(again.share.size(), 1u);
  EXPECT_EQ(again.share[0].name, "renamed");
}

}  // namespace
}  // namespace tavry::assist
