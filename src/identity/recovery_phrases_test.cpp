// Making, retiring and publishing a person's recovery phrases against dev nodes in this process,
// and the status and coverage that report on them.
#include "identity/recovery_phrases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "failure/failure.h"
#include "identity/recovery_node.h"
#include "identity/recovery_publish.h"
#include "identity/recovery_requests.h"
#include "identity/recovery_status.h"
#include "identity/recovery_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/person/recovery_words.h"

namespace tavry::identity {
namespace {

namespace cp = tavry::cloudproto;
using testing::Device;
using testing::StartNode;
using testing::TestNode;

// A node that knows only the first-version kinds. Claims and parts sent to it come back as unknown
// requests, which is what marks a node as outdated.
devnode::Faults Predating() {
  devnode::Faults f;
  f.recovery_kinds = {"get", "put"};
  return f;
}

// A node that refuses one kind with the given text and handles the others as usual.
devnode::Faults Refusing(const std::string& kind, const std::string& text) {
  devnode::Faults f;
  f.refuse_recovery_kind = kind;
  f.refuse_recovery_text = text;
  return f;
}

// A failed exchange also gives an empty list, so an empty result alone does not tell an emptied
// slot from an unreachable node.
std::vector<cp::RecoveryPart> PartsAt(const TestNode& node, const vsync::PubKey& address) {
  auto resp = FetchParts(node.address, 0, address);
  return resp.ok() ? resp->parts : std::vector<cp::RecoveryPart>{};
}

// ASSERT cannot be used in a function that returns a value, so a wrong count is recorded with
// EXPECT and an empty list yields a blank record instead of reading front() of nothing.
vsync::RecoveryPhrase Only(const std::vector<vsync::RecoveryPhrase>& live) {
  EXPECT_EQ(live.size(), 1u);
  return live.empty() ? vsync::RecoveryPhrase{} : live.front();
}

// The first node predates phrases and the second stores the part: the phrase counts, the book
// names the second node, the first-version seed turns into a zero one of the phrase's time and
// its blob is dropped at both nodes.
TEST(RecoveryPhrases, MakingAPhraseStoresItWhereANodeTakesIt) {
  TestNode old = StartNode(Predating()), good = StartNode();
  // The old node is the default and the good one comes from a vault, so the old one is asked first
  // and its refusal must not end the loop.
  Device a(old.address);
  a.AddVault(1, good.address);
  base::Key32 seed;
  // One non-zero byte is enough to make this a real first-version seed, which EnableRecovery then
  // has to zero and drop.
  seed.mutable_span()[0] = 7;
  a.Edit([&](vsync::PersonSet& set) { set.recovery = vsync::PersonRecovery{seed, 5}; });

  base::Result<std::string> words = EnableRecovery(*a.person, false);
  ASSERT_TRUE(words.ok()) << words.error().Text();
  EXPECT_TRUE(vsync::PhraseEntropy(*words).ok());
  const vsync::RecoveryPhrase p = Only(a.Set().LivePhrases());
  EXPECT_EQ(p.created_by, a.self.device_id);
  // A fresh phrase starts at writer generation 1; each Rotated() moves it on, as the publishing
  // test shows with 2.
  EXPECT_EQ(p.writer_gen, 1u);
  ASSERT_TRUE(a.Set().recovery.has_value());
  EXPECT_TRUE(a.Set().recovery->seed.IsZero());
  EXPECT_EQ(a.Set().recovery->enabled_at, p.created_at);
  // The count covers requests that reached the node, not ones it could serve: the old node is sent
  // the drop although its list of known kinds lacks it.
  EXPECT_EQ(old.Requests("drop"), 1u);
  EXPECT_EQ(good.Requests("drop"), 1u);

  RecoveryState s = RecoveryStatus(*a.person);
  ASSERT_EQ(s.phrases.size(), 1u);
  EXPECT_EQ(s.phrases[0].kept_at, std::vector<std::string>{good.address});
  // The old node's refusal does not show up as a problem, because another node keeps the phrase.
  EXPECT_EQ(s.phrases[0].problem, "");
  EXPECT_EQ(s.phrases[0].created_on, "laptop");
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.owed);
  const std::vector<cp::RecoveryPart> parts = PartsAt(good, p.address);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].part, a.self.device_id);
}

TEST(RecoveryPhrases, MakingOneNeedsAPersonAndANode) {
  TestNode good = StartNode();
  // This device has a node but no person, so the person check must be the one that fails.
  Device nobody(good.address, /*with_person=*/false);
  base::Result<std::string> made = EnableRecovery(*nobody.person, false);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(base::Is(made.error(), ErrNoPersonForPhrase));
  // The reverse case: a person, but an empty default address and no vault with a node.
  Device lonely("");
  made = EnableRecovery(*lonely.person, false);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(base::Is(made.error(), ErrNoRecoveryNode));
  // The call returns before any phrase is made, so the set gains no record.
  EXPECT_TRUE(lonely.Set().phrases.empty());
}

// With two phrases live, a replacing one leaves only itself: the others retired at its time,
// without writer seeds, their slots emptied.
TEST(RecoveryPhrases, ReplacingRetiresEveryOtherPhrase) {
  TestNode node = StartNode();
  Device a(node.address);
  // Without `replace` a second phrase joins the first, which gives the two live phrases the
  // replacing call has to retire.
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  std::vector<vsync::RecoveryPhrase> before = a.Set().LivePhrases();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_TRUE(EnableRecovery(*a.person, true).ok());
  const vsync::PersonSet after = a.Set();
  const vsync::RecoveryPhrase now = Only(after.LivePhrases());
  for (const vsync::RecoveryPhrase& old : before) {
    const auto held = std::find_if(after.phrases.begin(), after.phrases.end(),
                                   [&](const auto& p) { return p.address == old.address; });
    ASSERT_NE(held, after.phrases.end());
    // Retirement takes the new record's creation time instead of reading the clock again, so the
    // two are exactly equal.
    EXPECT_EQ(held->retired_at, now.created_at);
    // The saved record has lost its writer seed, yet its slot was still dropped: the drop worked
    // from the copy taken before retiring.
    EXPECT_TRUE(held->writer.IsZero());
    EXPECT_TRUE(PartsAt(node, old.address).empty()) << "the retired slot is dropped";
  }
  // Two retired phrases at one node make two requests.
  EXPECT_EQ(node.Requests("dropall"), 2u);
}

TEST(RecoveryPhrases, RetiringNamesALivePhraseByItsAddress) {
  TestNode node = StartNode();
  Device a(node.address);
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  const vsync::RecoveryPhrase p = Only(a.Set().LivePhrases());
  // The id a user passes is the phrase's address written as hex.
  ASSERT_TRUE(RetireRecoveryPhrase(*a.person, base::Hex(p.address)).ok());
  EXPECT_TRUE(a.Set().LivePhrases().empty());
  EXPECT_TRUE(PartsAt(node, p.address).empty());
  const uint64_t drops = node.Requests("dropall");
  // Four ways to miss: 63 digits, a well-formed address that belongs to no phrase, the phrase
  // retired just above, and text that is not hex.
  for (const std::string& id : {base::Hex(p.address).substr(1), std::string(64, '0'),
                                base::Hex(p.address), std::string("zz")}) {
    base::Result<void> retired = RetireRecoveryPhrase(*a.person, id);
    ASSERT_FALSE(retired.ok()) << id;
    EXPECT_EQ(retired.error().Text(), "no such recovery phrase") << id;
  }
  EXPECT_EQ(node.Requests("dropall"), drops) << "a refused id sends nothing";
}

// Publishing stores this device's part only where its fingerprint moved, leaves an unclaimed slot
// alone while the set stays, moves a node to a writer it does not know yet, and publishes
// nothing from a revoked device.
TEST(RecoveryPhrases, PublishingStoresOnlyWhatMoved) {
  TestNode node = StartNode();
  Device a(node.address);
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  const vsync::RecoveryPhrase p = Only(a.Set().LivePhrases());
  PublishRecovery(*a.person, a.root());
  // Counted after one publish has settled things, so that whatever the first call sent does not
  // matter and the second can be checked for sending nothing.
  const uint64_t puts = node.Requests("putpart");
  PublishRecovery(*a.person, a.root());
  EXPECT_EQ(node.Requests("putpart"), puts) << "nothing moved: no request";

  // The writer moved on here, as after a recovery elsewhere; the node still names the first.
  a.Edit([&](vsync::PersonSet& set) { set.PutPhrase(*p.Rotated()); });
  PublishRecovery(*a.person, a.root());
  EXPECT_EQ(node.Requests("rotate"), 1u);
  // The first put is refused because its writer is unknown to the node. The rotate request then
  // moves the slot on, and the second put succeeds, hence two puts around one rotate.
  EXPECT_EQ(node.Requests("putpart"), puts + 2) << "a refused put, then one more";
  auto resp = FetchParts(node.address, 0, p.address);
  ASSERT_TRUE(resp.ok());
  // Both the slot and the stored part must carry the new generation; a part still at 1 would mean
  // the repeated put never arrived.
  EXPECT_EQ(resp->gen, 2u);
  ASSERT_EQ(resp->parts.size(), 1u);
  EXPECT_EQ(resp->parts[0].gen, 2u);
  EXPECT_EQ(RecoveryStatus(*a.person).phrases[0].kept_at, std::vector<std::string>{node.address});

  a.Edit([&](vsync::PersonSet& set) {
    // Revokes each device in the set, this one included.
    for (vsync::PersonDevice& d : set.devices) d.revoked_at = 9;
    // The added vault changes the set, so a part would be due if the device were live. Without it
    // the unchanged count below would prove nothing about revocation.
    set.vaults.push_back(testing::VaultNamed(3, "", "moved"));
  });
  const uint64_t before = node.Requests("putpart");
  PublishRecovery(*a.person, a.root());
  EXPECT_EQ(node.Requests("putpart"), before) << "a revoked device publishes nothing";
}

TEST(RecoveryPhrases, AnUnclaimedSlotIsNotAskedAgainWhileTheSetStays) {
  TestNode node = StartNode();
  Device a(node.address);
  const vsync::PhraseKeys keys = *vsync::PhraseKeysFromPhrase(vsync::NewPhrase());
  const vsync::RecoveryPhrase p = *keys.NewRecord(1, cloudproto::DeviceID{a.self.device_id});
  // The record goes straight into the set without EnableRecovery, so no node has ever had a claim
  // for this phrase.
  a.Edit([&](vsync::PersonSet& set) { set.PutPhrase(p); });
  PublishRecovery(*a.person, a.root());
  PublishRecovery(*a.person, a.root());
  // The first publish tries once and is refused; the second finds the same set and does not ask
  // again. An unclaimed slot is not mistaken for one with an older writer, so no rotate is sent
  // either.
  EXPECT_EQ(node.Requests("putpart"), 1u);
  EXPECT_EQ(node.Requests("rotate"), 0u);
  EXPECT_TRUE(RecoveryStatus(*a.person).phrases[0].kept_at.empty());
  EXPECT_EQ(RecoveryStatus(*a.person).phrases[0].problem, "") << "no outcome for that node";
}

// A sealed part may weigh 262,144 bytes and no more; a heavier one is never sent.
TEST(RecoveryPhrases, APartOverTheLimitIsNotSent) {
  TestNode node = StartNode();
  Device a(node.address);
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  const vsync::RecoveryPhrase p = Only(a.Set().LivePhrases());
  // Tests both sides of the limit: exactly kMaxSealedPart has to pass, one byte more has to fail.
  for (const size_t want : {kMaxSealedPart, kMaxSealedPart + 1}) {
    // A local copy: the padded vault never reaches the device's saved set, and both rounds start
    // from the same contents.
    vsync::PersonSet set = a.Set();
    set.vaults.push_back(testing::VaultNamed(9, "", "x"));
    for (int i = 0; i < 4; ++i) {  // the name's length moves the size one byte for one
      const size_t sealed = vsync::SealRecoveryPart(p, a.self.device_id, set)->size();
      // `by` can be negative, so the name may shrink as well as grow. For example, a sealed size
      // of 1,000 with 262,144 wanted lengthens the name by 261,144. Later rounds take up any bytes
      // the longer name adds beyond itself, and once the size fits `by` is 0.
      const long by = static_cast<long>(want) - static_cast<long>(sealed);
      set.vaults.back().name.resize(set.vaults.back().name.size() + by, 'x');
    }
    // Stops the test if the padding has not landed on the exact size, since the checks below are
    // about a single byte.
    ASSERT_EQ(vsync::SealRecoveryPart(p, a.self.device_id, set)->size(), want);
    const uint64_t before = node.Requests("putpart");
    base::Result<void> put = PutPhrasePart(*a.person, {node.address, 0}, p, a.self.device_id, set);
    if (want == kMaxSealedPart) {
      EXPECT_TRUE(put.ok()) << put.error().Text();
      EXPECT_EQ(node.Requests("putpart"), before + 1);
    } else {
      ASSERT_FALSE(put.ok());
      EXPECT_EQ(put.error().Text(), "this device's set is 262145 bytes, more than a part may hold");
      // The size is checked before sending, so the node's counter must not move.
      EXPECT_EQ(node.Requests("putpart"), before);
    }
  }
}

// The status from a set and the book alone.
TEST(RecoveryPhrases, TheStatusReadsTheSetAndWhatThisRunStored) {
  // A bare context without an identity folder or a node: the status here has nothing but the set
  // and the book to go on.
  reconcile::PersonContext person;
  vsync::PersonSet set;
  vsync::RecoveryPhrase one, two;
  one.address = {1};
  one.created_at = 1000;
  two.address = {2};
  two.created_at = 2000;
  two.created_by = {5};
  // Stored oldest first, while the status lists the newest first, so `two` is expected at index 0
  // below.
  set.phrases = {one, two};
  set.devices.push_back(testing::DeviceNamed(5, "desk"));
  RecoveryState s = RecoveryStatusOf(person, set);
  ASSERT_EQ(s.phrases.size(), 2u);
  EXPECT_EQ(s.phrases[0].created_at, 2000);
  // The creator's name is found by matching `created_by` against the set's devices. Phrase `one`
  // has no matching device and gets an empty name.
  EXPECT_EQ(s.phrases[0].created_on, "desk");
  EXPECT_EQ(s.phrases[1].created_on, "");
  // With no first-version record in the set, the time comes from the newer phrase.
  EXPECT_EQ(s.enabled_at, 2000);
  EXPECT_TRUE(s.phrases[0].kept_at.empty() && s.phrases[0].problem.empty())
      << "right after a start nothing was tried";

  reconcile::RecoveryBook& book = person.recovery_book();
  // Phrase `one` gets a failure and a success, phrase `two` two failures. A success anywhere hides
  // the failure, so a problem is reported for `two` alone.
  book.NoteOutcome(one.address, "b.example", "refused");
  book.NoteOutcome(one.address, "a.example", "");
  book.NoteOutcome(two.address, "b.example", "refused");
  book.NoteOutcome(two.address, "a.example", "busy");
  s = RecoveryStatusOf(person, set);
  EXPECT_EQ(s.phrases[1].kept_at, std::vector<std::string>{"a.example"});
  EXPECT_EQ(s.phrases[1].problem, "");
  EXPECT_TRUE(s.phrases[0].kept_at.empty());
  // Either failure may be the one reported; the test does not fix which node is named.
  EXPECT_TRUE(s.phrases[0].problem == "a.example: busy" ||
              s.phrases[0].problem == "b.example: refused")
      << s.phrases[0].problem;

  // `node` decides whether a default node is installed. The expected fields are whether a non-zero
  // first-version seed counts, whether the person still needs a phrase, and the names of live
  // vaults that no node keeps.
  struct Case {
    const char* name;
    std::function<void(vsync::PersonSet&)> edit;
    bool node;
    bool legacy, owed;
    std::vector<std::string> local_only;
  } cases[] = {
      {"a zero first-version seed is not legacy",
       [](vsync::PersonSet& s) {
         // A zero seed is what EnableRecovery and RetireForRevocation leave behind, so it has to
         // read as switched off.
         s.recovery = vsync::PersonRecovery{{}, 5};
       },
       true,
       false,
       false,
       {}},
      {"a live vault and a node: owed",
       [](vsync::PersonSet& s) { s.vaults.push_back(testing::VaultNamed(1, "n", "Notes")); },
       true,
       false,
       true,
       {}},
      {"no node at all: not owed, the vault kept nowhere",
       [](vsync::PersonSet& s) { s.vaults.push_back(testing::VaultNamed(1, "", "Notes")); },
       false,
       false,
       false,
       {"Notes"}},
      {"a forgotten vault is not local-only",
       [](vsync::PersonSet& s) {
         // The last argument marks the vault forgotten, so it counts neither as local-only nor as
         // something to recover. The non-zero seed on the next line is what makes this the one
         // legacy case.
         s.vaults.push_back(testing::VaultNamed(1, "", "Gone", 3));
         s.recovery = vsync::PersonRecovery{base::Key32(std::array<uint8_t, 32>{1}), 5};
       },
       true,
       true,
       false,
       {}},
  };
  for (const Case& c : cases) {
    // A new context for each case, so no default node or book entry carries over from the one
    // before.
    reconcile::PersonContext p;
    if (c.node) p.SetDefaultNode([] { return reconcile::DefaultNode{"default.example", 0}; });
    vsync::PersonSet plain;
    c.edit(plain);
    const RecoveryState got = RecoveryStatusOf(p, plain);
    EXPECT_EQ(got.legacy, c.legacy) << c.name;
    EXPECT_EQ(got.owed, c.owed) << c.name;
    EXPECT_EQ(got.local_only, c.local_only) << c.name;
  }
}

// The coverage passes over a node that refuses "getparts" to one that answers, lists only live
// devices, and says this device's part is stale once the writer moved on.
TEST(RecoveryPhrases, TheCoverageAsksUntilANodeAnswers) {
  // Only "getparts" is refused by the first node. It still takes the claim and the part, so it is
  // a full recovery node that cannot answer the coverage question.
  TestNode busy = StartNode(Refusing("getparts", "busy")), good = StartNode();
  Device a(busy.address);
  a.AddVault(1, good.address);
  ASSERT_TRUE(EnableRecovery(*a.person, false).ok());
  PublishRecovery(*a.person, a.root());
  a.Edit([&](vsync::PersonSet& set) {
    // The revoked device 8 must be missing from the rows, while device 9 is live but has never
    // stored a part and must appear with a time of 0.
    set.devices.push_back(testing::DeviceNamed(8, "lost", 4));
    set.devices.push_back(testing::DeviceNamed(9, "desk"));
  });
  std::vector<PhraseCoverage> rows = RecoveryCoverage(*a.person);
  ASSERT_EQ(rows.size(), 1u);
  // The row names the node that answered, although the busy one is the default and comes first.
  EXPECT_EQ(rows[0].node, good.address);
  ASSERT_EQ(rows[0].devices.size(), 2u);
  EXPECT_EQ(rows[0].devices[0].name, "laptop");
  EXPECT_TRUE(rows[0].devices[0].self);
  EXPECT_GT(rows[0].devices[0].stored_at, 0);
  EXPECT_EQ(rows[0].devices[1].name, "desk");
  EXPECT_EQ(rows[0].devices[1].stored_at, 0);
  EXPECT_FALSE(rows[0].self_current) << "the set moved since the part was stored";
  // Publishing stores the part again with the two added devices, which makes this device's row
  // current.
  PublishRecovery(*a.person, a.root());
  EXPECT_TRUE(RecoveryCoverage(*a.person)[0].self_current);

  // Rotating changes the phrase's writer in the local set alone. The part at the node is still the
  // one sealed before, so it counts as stale until the next publish.
  a.Edit([&](vsync::PersonSet& set) { set.PutPhrase(*set.LivePhrases()[0].Rotated()); });
  EXPECT_FALSE(RecoveryCoverage(*a.person)[0].self_current) << "stored under an older writer";
}

}  // namespace
}  // namespace tavry::identity
