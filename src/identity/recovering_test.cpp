// Recovering a person from the words of a phrase and checking a phrase, against dev nodes in
// this process: what each kind of answer leads to, the takeover of the phrase, and recovering
// over a locked identity.
#include "identity/recovering.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "base/crypto.h"
#include "base/fs.h"
#include "failure/failure.h"
#include "identity/identity.h"
#include "identity/log_lines_test_util.h"
#include "identity/person_merge.h"
#include "identity/recovery_phrases.h"
#include "identity/recovery_publish.h"
#include "identity/recovery_requests.h"
#include "identity/recovery_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/person/recovery_words.h"

namespace tavry::identity {
namespace {

namespace fs = std::filesystem;
using testing::Code;
using testing::Device;
using testing::StartNode;
using testing::TestNode;

std::vector<std::string> Roots(Device& d) {
  std::vector<std::string> out;
  for (const vident::RootEntry& r : LocalRoots(*d.person))
    out.emplace_back(r.root.begin(), r.root.end());
  return out;
}

// Twelve list words whose checksum does not hold.
std::string WrongChecksum() {
  const std::string good = vsync::NewPhrase();
  const std::string head = good.substr(0, good.rfind(' ') + 1);
  for (;;) {
    const std::string other = vsync::NewPhrase();
    const std::string tried = head + other.substr(other.rfind(' ') + 1);
    if (!vsync::PhraseEntropy(tried).ok()) return tried;
  }
}

// A fresh device takes A's person from the words: A's roots, both devices, the phrase live under
// a writer A never had, one generation on, which the node now names. The check on A says the
// phrase is A's own and marks A's row.
TEST(Recovering, AFreshDeviceBecomesThePersonAndTakesThePhraseOver) {
  TestNode node = StartNode();
  Device a(node.address);
  a.AddVault(1, node.address);
  const std::string words = *EnableRecovery(*a.person, false);
  const vsync::RecoveryPhrase before = a.Set().LivePhrases().at(0);
  base::Result<PhraseCheck> check = CheckRecoveryPhrase(*a.person, "", 0, words);
  ASSERT_TRUE(check.ok()) << check.error().Text();
  EXPECT_TRUE(check->mine);
  EXPECT_FALSE(check->legacy);
  EXPECT_EQ(check->vaults, 1);
  ASSERT_EQ(check->devices.size(), 1u);
  EXPECT_EQ(check->devices[0].name, "laptop");
  EXPECT_TRUE(check->devices[0].self);

  Device fresh(node.address, /*with_person=*/false);
  LogLines log;
  base::Result<vsync::PersonSet> set = RecoverPerson(*fresh.person, "", 0, words, "new laptop");
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(Roots(fresh), Roots(a));
  ASSERT_EQ(set->devices.size(), 2u);
  EXPECT_NE(set->Device(a.self.device_id), nullptr);
  const vsync::PersonDevice* me = set->Device(fresh.self.device_id);
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->name, "new laptop");
  EXPECT_EQ(me->platform, "linux");
  EXPECT_EQ(log.Count("[recovery] this device is the person again: 1 vault(s), 1 other device(s)"),
            1);

  const vsync::RecoveryPhrase taken = set->LivePhrases().at(0);
  EXPECT_EQ(taken.address, before.address);
  EXPECT_EQ(taken.writer_gen, 2u);
  EXPECT_NE(taken.writer, before.writer);
  EXPECT_EQ(taken.prev_writer, before.writer);
  auto slot = FetchParts(node.address, 0, taken.address);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->gen, 2u);
  const vsync::PubKey writer = taken.WriterPub();
  EXPECT_EQ(slot->writer, gob::Bytes(writer.begin(), writer.end()));

  // A's part counts again once A took in the new set and stored its part under the new writer.
  PublishRecovery(*fresh.person, fresh.root());
  check = CheckRecoveryPhrase(*a.person, "", 0, words);
  ASSERT_TRUE(check.ok()) << check.error().Text();
  ASSERT_EQ(check->devices.size(), 1u) << "only the new machine's part carries its writer";
  EXPECT_FALSE(check->devices[0].self);
  MergePersonSetsAt(*a.person, a.root(), {fresh.Set()}, "the test");
  PublishRecovery(*a.person, a.root());
  check = CheckRecoveryPhrase(*a.person, "", 0, words);
  ASSERT_TRUE(check.ok()) << check.error().Text();
  EXPECT_TRUE(check->mine);
  ASSERT_EQ(check->devices.size(), 2u);
  EXPECT_EQ(check->devices[0].self + check->devices[1].self, 1);
  EXPECT_EQ(check->devices[0].name, "laptop") << "newest first: A stored last";
  EXPECT_TRUE(check->devices[0].self);
}

// Invalid words never reach a node, and a device that holds a person is refused before its
// words are read at all.
TEST(Recovering, TheWordsAreCheckedBeforeAnyNodeIsAsked) {
  TestNode node = StartNode();
  const std::string good = vsync::NewPhrase();
  struct Case {
    const char* name;
    bool occupied;
    std::string words;
    std::string code;
  } cases[] = {
      {"eleven words", false, good.substr(0, good.rfind(' ')), "recovery.phrase"},
      {"a wrong checksum", false, WrongChecksum(), "recovery.phrase"},
      {"an occupied device", true, "not a phrase at all", "recovery.occupied"},
  };
  for (const Case& c : cases) {
    Device d(node.address, c.occupied);
    base::Result<vsync::PersonSet> got = RecoverPerson(*d.person, "", 0, c.words, "x");
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(Code(got.error()), c.code) << c.name << ": " << got.error().Text();
    if (c.code == "recovery.phrase") {
      EXPECT_TRUE(base::Is(got.error(), vsync::ErrNotAPhrase)) << c.name;
      EXPECT_EQ(Code(CheckRecoveryPhrase(*d.person, "", 0, c.words).error()), c.code) << c.name;
    }
  }
  EXPECT_EQ(node.Requests("getparts") + node.Requests("get"), 0u);
}

// What the node holds decides the answer: nothing at all, a claimed slot without parts, or a
// first-version blob, which recovers without taking a phrase over.
TEST(Recovering, WhatTheNodeHoldsDecidesTheAnswer) {
  TestNode node = StartNode();
  const std::string nothing = vsync::NewPhrase();
  Device d(node.address, /*with_person=*/false);
  auto got = FetchPerson(node.address, 0, nothing);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "[recovery.not-found] nothing is stored under that phrase at this node");
  EXPECT_EQ(node.Requests("get"), 1u);

  const std::string claimed = vsync::NewPhrase();
  const vsync::PhraseKeys keys = *vsync::PhraseKeysFromPhrase(claimed);
  ASSERT_TRUE(ClaimPhrase({node.address, 0}, keys,
                          *keys.NewRecord(1, cloudproto::DeviceID{d.self.device_id}))
                  .ok());
  got = FetchPerson(node.address, 0, claimed);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(Code(got.error()), "recovery.empty");

  // A first-version blob of A's set.
  Device a(node.address);
  a.AddVault(1, node.address);
  const std::string legacy = vsync::NewPhrase();
  PublishLegacyRecovery(*a.person, {{node.address, 0}}, a.Set(),
                        vsync::RecoveryFromPhrase(legacy)->seed);
  base::Result<PhraseCheck> check = CheckRecoveryPhrase(*d.person, "", 0, legacy);
  ASSERT_TRUE(check.ok()) << check.error().Text();
  EXPECT_TRUE(check->legacy);
  EXPECT_FALSE(check->mine);
  EXPECT_EQ(check->vaults, 1);
  const uint64_t claims = node.Requests("claim");
  base::Result<vsync::PersonSet> set = RecoverPerson(*d.person, "", 0, legacy, "x");
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_TRUE(set->phrases.empty()) << "nothing to take over";
  EXPECT_EQ(node.Requests("claim"), claims);
  EXPECT_EQ(Roots(d), Roots(a));
}

// The set's record of the phrase says generation 3 while the node names 5: the phrase is taken
// over at 6 and claimed with 6 at every node of the set.
TEST(Recovering, TheTakeoverGoesPastTheNodesGeneration) {
  TestNode first = StartNode(), second = StartNode();
  Device a(first.address);
  a.AddVault(1, second.address);
  const std::string words = vsync::NewPhrase();
  const vsync::PhraseKeys keys = *vsync::PhraseKeysFromPhrase(words);
  vsync::RecoveryPhrase record = *keys.NewRecord(1, cloudproto::DeviceID{a.self.device_id});
  record.writer_gen = 3;
  a.Edit([&](vsync::PersonSet& set) { set.PutPhrase(record); });
  vsync::RecoveryPhrase at_node = record;
  at_node.writer_gen = 5;
  ASSERT_TRUE(ClaimPhrase({first.address, 0}, keys, at_node).ok());
  ASSERT_TRUE(
      PutPhrasePart(*a.person, {first.address, 0}, at_node, a.self.device_id, a.Set()).ok());

  Device fresh(first.address, /*with_person=*/false);
  base::Result<vsync::PersonSet> set = RecoverPerson(*fresh.person, "", 0, words, "x");
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(set->LivePhrases().at(0).writer_gen, 6u);
  for (const TestNode* n : {&first, &second}) {
    auto slot = FetchParts(n->address, 0, keys.Address());
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ(slot->gen, 6u) << n->address;
  }
}

// Over a locked identity the three person files go into "recovered-" and the UTC time, a missing
// "device.json" among them, and this device starts with new person-level keys; a failing
// preparation moves nothing.
TEST(Recovering, OverALockedIdentityTheOldFilesAreSetAside) {
  TestNode node = StartNode();
  Device a(node.address);
  a.AddVault(1, node.address);
  const std::string words = *EnableRecovery(*a.person, false);

  Device locked(node.address, true, "old");
  const vsync::DeviceID old_id = locked.self.device_id;
  ASSERT_TRUE(base::Remove(locked.root() + "/device.json").ok());
  auto failed = RecoverPersonOverLocked(*locked.person, "", 0, words, "x", [] {
    return base::Result<void>(base::Error::New("the keystore said no"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(Code(failed.error()), "recovery.device");
  EXPECT_TRUE(fs::exists(locked.root() + "/user.json"));

  int prepared = 0;
  auto set = RecoverPersonOverLocked(*locked.person, "", 0, words, "x", [&] {
    ++prepared;
    return base::Result<void>(base::Ok());
  });
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(prepared, 1);
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(locked.root())) {
    if (entry.path().filename().string().starts_with("recovered-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(aside[0].filename().string(), std::regex("recovered-\\d{8}-\\d{6}")));
  EXPECT_EQ(fs::status(aside[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(aside[0] / "user.json"));
  EXPECT_TRUE(fs::exists(aside[0] / "person.json"));
  EXPECT_FALSE(fs::exists(aside[0] / "device.json"));
  EXPECT_EQ(Roots(locked), Roots(a));
  EXPECT_EQ(set->Device(old_id), nullptr);
  EXPECT_EQ(set->devices.size(), 2u);
}

}  // namespace
}  // namespace tavry::identity
