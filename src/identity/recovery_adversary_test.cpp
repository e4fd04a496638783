// Recovery against devices and nodes that misbehave: a revoked device that takes a phrase's slot,
// a node that names a writer of its own, a revoked device's part, a busy node, and nodes that
// predate phrases. Each row sets up its node's switches and its devices and plays the attack.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "failure/failure.h"
#include "identity/person_devices.h"
#include "identity/person_merge.h"
#include "identity/recovering.h"
#include "identity/recovery_node.h"
#include "identity/recovery_phrases.h"
#include "identity/recovery_publish.h"
#include "identity/recovery_requests.h"
#include "identity/recovery_status.h"
#include "identity/recovery_test_util.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {
namespace {

using testing::Code;
using testing::Device;
using testing::RecordOf;
using testing::StartNode;
using testing::TestNode;

// `d`, a device of nobody yet, joins `a`'s person as pairing would leave them: one set, one root.
void Join(Device& d, Device& a, const std::string& name) {
  d.Edit([&](vsync::PersonSet& set) {
    set.Merge(a.Set());
    set.devices.push_back(RecordOf(d.self, name));
  });
  AdoptRootsFromSetIn(*d.person, d.root(), d.Set());
  a.Edit([&](vsync::PersonSet& set) { set.Merge(d.Set()); });
}

void TakeIn(Device& d, Device& from) {
  MergePersonSetsAt(*d.person, d.root(), {from.Set()}, "the test");
}

vsync::RecoveryPhrase PhraseOf(Device& d, const vsync::PubKey& address) {
  for (const vsync::RecoveryPhrase& p : d.Set().phrases) {
    if (p.address == address) return p;
  }
  ADD_FAILURE() << "no such phrase";
  return {};
}

bool Live(Device& d, const vsync::PubKey& address) { return PhraseOf(d, address).Live(); }

// C, revoked later, moves the slot of every phrase it knows to a writer of its own and plants a
// set. Revoking C retires those phrases on A and, once A's set reaches it, on B (also one that
// only B and C knew): recovery is owed. The phrase made next lives in a slot C never wrote, and
// its words recover no part of C's.
void RevokedDeviceTakesSlot(const TestNode& node) {
  Device a(node.address), b(node.address, false), c(node.address, false);
  a.AddVault(1, node.address);
  Join(b, a, "desk");
  Join(c, a, "old phone");
  const std::string first_words = *EnableRecovery(*a.person, false);
  const vsync::PubKey first = a.Set().LivePhrases().at(0).address;
  TakeIn(b, a);
  TakeIn(c, a);
  ASSERT_TRUE(EnableRecovery(*b.person, false).ok());  // a phrase A has not heard of
  vsync::PubKey b_only{};
  for (const vsync::RecoveryPhrase& p : b.Set().LivePhrases()) {
    if (p.address != first) b_only = p.address;
  }
  TakeIn(c, b);
  for (Device* d : {&a, &b, &c}) PublishRecovery(*d->person, d->root());

  for (const vsync::PubKey& address : {first, b_only}) {
    const vsync::RecoveryPhrase forged = *PhraseOf(c, address).Rotated();
    ASSERT_TRUE(RotateAt({node.address, 0}, forged).ok());
    vsync::PersonSet planted = c.Set();
    planted.devices.push_back(testing::DeviceNamed(0xEE, "planted"));
    ASSERT_TRUE(
        PutPhrasePart(*c.person, {node.address, 0}, forged, c.self.device_id, planted).ok());
  }
  // What the retirement is for: the old words now bring C's device list.
  auto taken = FetchPerson(node.address, 0, first_words);
  ASSERT_TRUE(taken.ok()) << taken.error().Text();
  EXPECT_NE(taken->set.Device({0xEE}), nullptr);

  ASSERT_TRUE(RevokePersonDevice(*a.person, c.self.device_id).ok());
  EXPECT_FALSE(Live(a, first));
  EXPECT_TRUE(RecoveryStatus(*a.person).owed);
  TakeIn(b, a);
  EXPECT_FALSE(Live(b, first));
  EXPECT_FALSE(Live(b, b_only)) << "B retires what it held when it took up the revocation";
  EXPECT_TRUE(RecoveryStatus(*b.person).owed);

  const std::string words = *EnableRecovery(*a.person, false);
  const vsync::PubKey fresh = a.Set().LivePhrases().at(0).address;
  TakeIn(b, a);
  EXPECT_TRUE(Live(b, fresh)) << "a phrase made after the revocation stays";
  for (Device* d : {&a, &b, &c}) PublishRecovery(*d->person, d->root());
  auto slot = FetchParts(node.address, 0, fresh);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->chain.size(), 1u) << "no rotation of the new slot";
  std::set<vsync::DeviceID> writers;
  for (const auto& p : slot->parts) writers.insert(p.part);
  EXPECT_EQ(writers, (std::set<vsync::DeviceID>{a.self.device_id, b.self.device_id}));
  auto recovered = FetchPerson(node.address, 0, words);
  ASSERT_TRUE(recovered.ok()) << recovered.error().Text();
  EXPECT_EQ(recovered->parts.count(c.self.device_id), 0u);
  EXPECT_EQ(recovered->set.Device({0xEE}), nullptr);
  EXPECT_NE(recovered->set.Device(c.self.device_id)->revoked_at, 0);
}

// The node names a writer of its own: no part carries that writer's signature.
void NodeNamesOwnWriter(const TestNode& node) {
  Device a(node.address);
  const std::string words = *EnableRecovery(*a.person, false);
  auto got = FetchPerson(node.address, 0, words);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(Code(got.error()), "recovery.sealed");
  EXPECT_TRUE(base::Is(got.error(), vsync::ErrPartNotOpened)) << got.error().Text();
}

// B stored a part, then A's set lists B revoked: the result holds nothing from B's part.
void RevokedDevicePart(const TestNode& node) {
  Device a(node.address), b(node.address, false);
  Join(b, a, "desk");
  const std::string words = *EnableRecovery(*a.person, false);
  TakeIn(b, a);
  b.AddVault(4, node.address, "only on B");
  PublishRecovery(*b.person, b.root());
  a.Edit([&](vsync::PersonSet& set) {
    for (vsync::PersonDevice& d : set.devices) {
      if (d.id == b.self.device_id) d.revoked_at = 77;
    }
  });
  PublishRecovery(*a.person, a.root());
  auto got = FetchPerson(node.address, 0, words);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->parts.size(), 1u);
  EXPECT_EQ(got->parts.count(a.self.device_id), 1u);
  EXPECT_EQ(got->set.Vault(vsync::VaultID{4}), nullptr);
}

// A node that refuses "getparts" for any other reason than holding no slot is unreachable, and
// no first-version blob is asked for.
void BusyNode(const TestNode& node) {
  Device a(node.address);
  const std::string words = *EnableRecovery(*a.person, false);
  auto got = FetchPerson(node.address, 0, words);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "[recovery.unreachable] busy, try later");
  EXPECT_EQ(node.Requests("get"), 0u);
}

// Every node predates phrases: the phrase is refused as outdated and the set gains none.
void EveryNodePredates(const TestNode& node) {
  devnode::Faults old;
  old.recovery_kinds = {"get", "put"};
  TestNode other = StartNode(old);
  Device a(node.address);
  a.AddVault(1, other.address);
  auto made = EnableRecovery(*a.person, false);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(Code(made.error()), "recovery.node-outdated");
  EXPECT_TRUE(base::Is(made.error(), ErrNodePredates));
  EXPECT_TRUE(a.Set().phrases.empty());
}

TEST(RecoveryAdversary, EachAttackIsTurnedAway) {
  struct Row {
    const char* name;
    std::function<void(devnode::Faults&)> faults;
    std::function<void(const TestNode&)> play;
  } rows[] = {
      {"RevokedDeviceTakesSlot", [](devnode::Faults&) {}, RevokedDeviceTakesSlot},
      {"NodeNamesOwnWriter", [](devnode::Faults& f) { f.foreign_writer = true; },
       NodeNamesOwnWriter},
      {"RevokedDevicePart", [](devnode::Faults&) {}, RevokedDevicePart},
      {"BusyNode",
       [](devnode::Faults& f) {
         f.refuse_recovery_kind = "getparts";
         f.refuse_recovery_text = "busy, try later";
       },
       BusyNode},
      {"EveryNodePredates",
       [](devnode::Faults& f) {
         f.recovery_kinds = {"get", "put"};
       },
       EveryNodePredates},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    devnode::Faults faults;
    row.faults(faults);
    row.play(StartNode(faults));
  }
}

}  // namespace
}  // namespace tavry::identity
