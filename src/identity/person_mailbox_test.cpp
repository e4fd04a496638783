// The person mailbox between three devices of one person at two dev nodes over TLS, the nodes'
// back-off on a clock the test moves, and the mailbox task's periods.
#include "identity/person_mailbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "devnode/node.h"
#include "identity/identity.h"
#include "identity/log_lines_test_util.h"
#include "identity/node_backoff.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/manual_person_clock_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/person/person_mailbox.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::identity {
namespace {

namespace cp = tavry::cloudproto;
using namespace std::chrono_literals;
using reconcile::ManualPersonClock;
using reconcile::PersonContext;
using reconcile::TestDir;

// One device of the person: its own identity folder with "user.json", context and
// person-level keys; the relay node the application is configured with is its default.
struct Device {
  // Declared first because the context and the device keys below are both built from its root, and
  // members are destroyed in reverse order, so the folder goes last.
  TestDir dir;
  std::shared_ptr<PersonContext> person = std::make_shared<PersonContext>(dir.root());
  // The result is dereferenced unchecked, so a folder in which the person device cannot be made
  // ends the test here rather than in a later expectation.
  vsync::DeviceFile self = *LoadOrInitPersonDevice(dir.root());

  explicit Device(const std::string& default_node) {
    person->SetDefaultNode([default_node] { return reconcile::DefaultNode{default_node, 0}; });
    vsync::VaultID space{};
    (void)LoadIdentityAt(*person, "", space, self);  // makes "user.json"
  }
  vsync::PersonSet Set() { return *LoadPersonSetLocked(*person, dir.root()); }
  // The callback always reports a change, so the result says only whether UpdatePersonSet
  // succeeded, not whether `edit` altered anything.
  bool Edit(const std::function<void(vsync::PersonSet&)>& edit) {
    return UpdatePersonSet(*person, dir.root(),
                           [&](vsync::PersonSet& set) {
                             edit(set);
                             return true;
                           })
        .ok();
  }
  // One round run on the caller's thread, without the mailbox task, so a test decides exactly when
  // each device writes and reads.
  bool Round() { return PersonMailboxRound(*person, dir.root()); }
  vsync::PubKey Slot() const { return vsync::RecoveryAddress(self.sign_pub); }
};

class PersonMailbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any node is started or dialled: the nodes present a certificate from the test's
    // own PKI, which this variable lets the client side accept.
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    a_ = StartNode();
    b_ = StartNode();
  }
  void TearDown() override { unsetenv("TAVRY_CLOUD_CA"); }

  std::unique_ptr<devnode::Node> StartNode(devnode::Options options = {}) {
    options.tls_cert = pki_.node_cert;
    options.tls_key = pki_.node_key;
    return *devnode::Node::Start(options);
  }
  // The first address listed under "tls", without a scheme; empty when the node listens on no such
  // transport.
  static std::string Tls(const devnode::Node& node) {
    for (const auto& [transport, address] : node.Addresses()) {
      if (transport == "tls") return address;
    }
    return "";
  }
  // Three devices as pairing leaves them: each set lists the three devices, and each device
  // adds a vault of its own, whose entry names node B (node A is every device's default).
  void MakeThree() {
    // All three devices are made before any set is edited, because each set lists all of them. The
    // deque keeps references to its elements valid as it grows, so a Device is never moved after
    // its construction.
    for (uint8_t n = 0; n < 3; ++n) devices_.emplace_back(Tls(*a_));
    for (uint8_t n = 0; n < 3; ++n) {
      ASSERT_TRUE(devices_[n].Edit([&](vsync::PersonSet& set) {
        for (const Device& d : devices_) set.devices.push_back(vsync::testing::RecordOf(d.self));
        vsync::VaultEntry entry;
        // Only the first byte differs, which makes the three vaults distinct entries: a merge of
        // all three sets holds 3 vaults, not one.
        entry.vault_id = {n};
        entry.name = "vault " + std::to_string(n);
        entry.node = Tls(*b_);
        // All entries share the stamp 1000, so a test that wants its edit to win a merge stamps it
        // later, such as 2000.
        entry.added_at = entry.updated_at = 1000;
        set.vaults.push_back(entry);
      }));
    }
  }
  // Every node's count of `kind` requests.
  std::vector<uint64_t> Asked(const std::string& kind) const {
    // Index 0 is node A and index 1 node B; the expected Counts in the tests below are in the same
    // order.
    return {a_->recovery().Requests(kind), b_->recovery().Requests(kind)};
  }
  // The body of `d`'s slot at node A.
  std::vector<uint8_t> BodyAtA(const Device& d) {
    return a_->recovery().Answer({.kind = "get", .address = d.Slot()}).blob;
  }

  // The order matters on destruction: the devices go first, then the nodes they talk to, then the
  // PKI whose certificate files the nodes were given.
  wsconn::TestPki pki_;
  std::unique_ptr<devnode::Node> a_, b_;
  std::deque<Device> devices_;
};

using Counts = std::vector<uint64_t>;

TEST_F(PersonMailbox, ThreeDevicesConvergeAndAnIdleRoundWritesNothing) {
  MakeThree();
  // Every slot is filled before anyone reads, so in the next loop even the first device finds both
  // others' sets. Each device knows node A as its default and node B from its vault entry, hence 3
  // puts at each node.
  for (Device& d : devices_) WritePersonMailbox(*d.person, d.dir.root(), d.self);
  EXPECT_EQ(Asked("put"), (Counts{3, 3}));
  // This round finds its own slot up to date, then merges what it reads. The merged set is not
  // written until the device's next round, since a round writes before it reads.
  for (Device& d : devices_) EXPECT_TRUE(d.Round());
  const vsync::Hash32 fingerprint = devices_[0].Set().Fingerprint();
  for (Device& d : devices_) {
    EXPECT_EQ(d.Set().Fingerprint(), fingerprint);
    EXPECT_EQ(d.Set().vaults.size(), 3u);
  }
  // The next round writes each merged set once; the one after asks only for the others' slots.
  for (Device& d : devices_) EXPECT_FALSE(d.Round());
  EXPECT_EQ(Asked("put"), (Counts{6, 6}));
  const Counts gets = Asked("get");
  for (Device& d : devices_) EXPECT_FALSE(d.Round());
  EXPECT_EQ(Asked("put"), (Counts{6, 6}));
  // Three devices each read two other slots, so one idle pass adds 3 x 2 = 6 gets at each node and
  // no put.
  EXPECT_EQ(Asked("get"), (Counts{gets[0] + 6, gets[1] + 6}));

  // A change of the set is one put per node.
  Device& first = devices_[0];
  ASSERT_TRUE(first.Edit([](vsync::PersonSet& set) {
    set.vaults[0].name = "renamed";
    set.vaults[0].updated_at = 2000;
  }));
  first.Round();
  EXPECT_EQ(Asked("put"), (Counts{7, 7}));

  // A revoked device gets no entry, and its slot is not read.
  const vsync::DeviceID revoked = devices_[2].self.device_id;
  // The edit changes both the fingerprint and the list of recipients. The one put this causes
  // takes each node from 7 to 8, and only the second device's slot is still read, which is one get
  // per node.
  ASSERT_TRUE(first.Edit([&](vsync::PersonSet& set) {
    for (vsync::PersonDevice& d : set.devices) {
      if (d.id == revoked) d.revoked_at = 3000;
    }
  }));
  const Counts before = Asked("get");
  first.Round();
  EXPECT_EQ(Asked("put"), (Counts{8, 8}));
  EXPECT_EQ(Asked("get"), (Counts{before[0] + 1, before[1] + 1}));
  base::Result<std::vector<vsync::MailboxEntry>> entries = vsync::DecodeMailbox(BodyAtA(first));
  ASSERT_TRUE(entries.ok());
  // The body held entries for two recipients before the revocation; now only the second device's
  // is left.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].to, devices_[1].self.device_id);
}

TEST_F(PersonMailbox, ABodyOfTheNodesLimitIsWrittenAndOneByteMoreIsNot) {
  MakeThree();
  Device& first = devices_[0];
  const vsync::DeviceID third = devices_[2].self.device_id;
  const vsync::PersonDevice second = vsync::testing::RecordOf(devices_[1].self);
  // One recipient: the body is its header, one entry's head and the sealed set.
  auto body_size = [&] {
    // Seals the set as it stands now, so it predicts the size of the next body: 7 bytes of header,
    // 20 of entry head, then the sealed set.
    return 7 + 20 + vsync::SealPersonSet(first.Set(), first.self, second.box_pub)->size();
  };
  // Remembers the last name length, since each correction below is relative to it.
  size_t padding = 0;
  auto pad = [&](size_t length) {
    padding = length;
    return first.Edit([&](vsync::PersonSet& set) {
      for (vsync::PersonDevice& d : set.devices) {
        // Repeated on every call but with the same stamp, so the third device stays revoked and
        // the body keeps exactly one recipient, as body_size assumes.
        if (d.id == third) d.revoked_at = 3000;
      }
      set.vaults[0].name = std::string(length, 'p');
    });
  };
  // Starts 4096 bytes short to leave room for the rest of the set and the sealing.
  ASSERT_TRUE(pad(kMaxMailboxBody - 4096));
  // Corrects the name by the remaining difference: a body 3000 bytes short gets a name 3000
  // longer. It repeats because the body need not grow by exactly as much as the name, and stops
  // after 8 tries so that a size that cannot be hit fails the assertion below instead of looping.
  // The sum is taken before the subtraction, so a body that is too large shortens the name without
  // underflow.
  for (int i = 0; i < 8 && body_size() != kMaxMailboxBody; ++i) {
    ASSERT_TRUE(pad(padding + kMaxMailboxBody - body_size()));
  }
  ASSERT_EQ(body_size(), kMaxMailboxBody);
  first.Round();
  EXPECT_EQ(Asked("put"), (Counts{1, 1}));
  EXPECT_EQ(BodyAtA(first).size(), kMaxMailboxBody);

  LogLines log;
  // One more character gives the body of 1048577 bytes named in the log line. The put counts stay
  // at 1, so the node keeps the earlier body and is not even asked.
  ASSERT_TRUE(pad(padding + 1));
  first.Round();
  EXPECT_EQ(Asked("put"), (Counts{1, 1}));
  EXPECT_EQ(log.Count("[person] the mailbox slot would be 1048577 bytes, past the node's 1048576; "
                      "the person's other devices hear this one's set only on a live session"),
            1);
}

TEST_F(PersonMailbox, ANodeHoldingALaterWriteIsWrittenJustAfterIt) {
  MakeThree();
  Device& first = devices_[0];
  // The first write is stamped by a clock ahead of this machine's...
  auto ahead = std::make_shared<ManualPersonClock>();
  // Brings the manual clock up to the machine's time if it is behind, then adds a day. The max
  // keeps a clock that is already ahead from being moved back, so it ends at least 24 hours ahead
  // either way.
  ahead->Advance(
      std::chrono::milliseconds(std::max<int64_t>(0, base::NowUnixMillis() - ahead->UnixMillis())) +
      24h);
  // A second context on the same folder, with its own clock. It writes the same device's slot,
  // because the slot's address follows from the signing key and not from the context.
  auto before = std::make_shared<PersonContext>(first.dir.root());
  before->SetClock(ahead);
  before->SetDefaultNode([&] { return reconcile::DefaultNode{Tls(*a_), 0}; });
  WritePersonMailbox(*before, first.dir.root(), first.self);
  const int64_t held = ahead->UnixMillis();
  ASSERT_EQ(a_->recovery().Answer({.kind = "get", .address = first.Slot()}).at, held);
  // ...so that, the clock gone back, the next is refused once and then written just after it.
  LogLines log;
  WritePersonMailbox(*first.person, first.dir.root(), first.self);
  // The set is the same and the machine's clock is a day behind, yet the slot's stamp moves by
  // exactly one millisecond: the retry is stamped from what the node holds, not from the local
  // time.
  EXPECT_EQ(a_->recovery().Answer({.kind = "get", .address = first.Slot()}).at, held + 1);
  // The refusal that leads to the retry is an expected step, so it must not be logged as a failed
  // write.
  EXPECT_EQ(log.Count("writing this device's mailbox slot"), 0);
}

TEST_F(PersonMailbox, TwoWritesInOneMillisecondAreStampedInOrder) {
  MakeThree();
  Device& first = devices_[0];
  // This clock never advances in the test, so both writes see the same time t. The first is
  // stamped t and the second t + 1, which keeps the later content the newer one at the node.
  auto still = std::make_shared<ManualPersonClock>();
  first.person->SetClock(still);
  WritePersonMailbox(*first.person, first.dir.root(), first.self);
  ASSERT_TRUE(first.Edit([](vsync::PersonSet& set) { set.vaults[0].name = "renamed"; }));
  WritePersonMailbox(*first.person, first.dir.root(), first.self);
  EXPECT_EQ(Asked("put"), (Counts{2, 2}));
  EXPECT_EQ(a_->recovery().Answer({.kind = "get", .address = first.Slot()}).at,
            still->UnixMillis() + 1);
}

TEST_F(PersonMailbox, ARoundStartsThePersonalRoundsAndAloneAsksNothing) {
  Device alone(Tls(*a_));
  // The set lists this device alone, so there is no recipient to seal for and no slot to read; the
  // zero counts below follow from that.
  ASSERT_TRUE(alone.Edit(
      [&](vsync::PersonSet& set) { set.devices.push_back(vsync::testing::RecordOf(alone.self)); }));
  auto clock = std::make_shared<ManualPersonClock>();
  // Set before the task starts, as the waits counted below are waits on this clock.
  alone.person->SetClock(clock);
  std::atomic<int> personal = 0;
  std::string personal_dir;
  reconcile::PersonHooks hooks;
  hooks.personal_rounds = [&](const std::string& dir) {
    personal_dir = dir;
    ++personal;
  };
  alone.person->SetHooks(std::move(hooks));
  StartPersonMailbox(*alone.person);
  StartPersonMailbox(*alone.person);  // once per context
  // The task waits only after its round is over, so awaiting the first wait also makes it sound to
  // read `personal` and `personal_dir` here. A second task from the repeated start would show as
  // an extra round.
  EXPECT_EQ(clock->AwaitWait(1), std::chrono::minutes(15));
  EXPECT_EQ(personal.load(), 1);
  EXPECT_EQ(personal_dir, alone.dir.root());
  EXPECT_EQ(Asked("put"), (Counts{0, 0}));
  EXPECT_EQ(Asked("get"), (Counts{0, 0}));

  // A folder without a person has no round at all.
  ASSERT_TRUE(base::Remove(alone.dir / "user.json").ok());
  EXPECT_EQ(PersonDir(*alone.person), "");
  KickPersonMailbox(*alone.person);
  // The kick does wake the task, which reaches its second wait, but the personal_rounds hook is
  // not called without a person.
  EXPECT_EQ(clock->AwaitWait(2), std::chrono::minutes(15));
  EXPECT_EQ(personal.load(), 1);
}

TEST(PersonMailboxTask, AFastPeriodRoundsEvery10sThenEvery15MinAndAWakeInARoundAddsOne) {
  auto clock = std::make_shared<ManualPersonClock>();
  std::atomic<int> rounds = 0;
  std::promise<void> entered, release;
  std::atomic<bool> hold = false;
  reconcile::MailboxTask task;  // after what its rounds use: it stops first
  task.Start(clock, [&] {
    ++rounds;
    // The exchange clears the flag, so only one round blocks; the promises can be used only once.
    if (hold.exchange(false)) {
      entered.set_value();
      release.get_future().wait();
    }
  });
  // The number of the wait to look at. Waits are counted from the task's start, so each
  // expectation names one exact wait and cannot match an earlier one.
  uint64_t waits = 1;
  EXPECT_EQ(clock->AwaitWait(waits), std::chrono::minutes(15));
  task.Fast(*clock, 5min);
  EXPECT_EQ(clock->AwaitWait(++waits), std::chrono::seconds(10));
  // 30 steps of 10 s make up the 5 minutes. After the 30th the fast period is over, so that round
  // is followed by the long wait.
  for (int i = 1; i <= 30; ++i) {
    clock->Advance(10s);
    EXPECT_EQ(clock->AwaitWait(++waits),
              i < 30 ? std::chrono::seconds(10) : std::chrono::minutes(15))
        << i * 10 << " s into the fast period";
  }
  // One round at the start, one at once from Fast and 30 from the steps: 32.
  EXPECT_EQ(rounds.load(), 32);

  // Set before the kick, or the woken round could pass the check without blocking.
  hold = true;
  task.Kick();
  entered.get_future().wait();
  // All three arrive while a round is running and leave a single pending wake, so the total
  // becomes 32 + 1 held + 1 more = 34, not 36.
  for (int i = 0; i < 3; ++i) task.Kick();
  release.set_value();
  // The woken round's wait ends at once; the one round after it waits the whole period.
  waits += 2;
  EXPECT_EQ(clock->AwaitWait(waits), std::chrono::minutes(15));
  EXPECT_EQ(rounds.load(), 34);
}

TEST_F(PersonMailbox, ANodeThatFailsRestsLongerEachTimeUntilItAnswers) {
  auto clock = std::make_shared<ManualPersonClock>();
  PersonContext person;
  person.SetClock(clock);
  std::string closed;
  {
    // The node lives only for this scope. Its address was real but nothing listens there
    // afterwards, so each exchange fails at once.
    auto gone = StartNode();
    closed = "tcp://" + gone->Addresses()[0].second;
  }
  LogLines log;
  // The rest doubles with each failure in a row and is capped at an hour: after 32 minutes comes
  // 60, not 64.
  const char* rests[] = {"1m0s", "2m0s", "4m0s", "8m0s", "16m0s", "32m0s", "1h0m0s", "1h0m0s"};
  const std::chrono::minutes lengths[] = {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min};
  for (int n = 0; n < 8; ++n) {
    base::Result<cp::RecoveryResp> failed =
        RestedExchange(person, closed, 0, "reading the person's mailbox", {.kind = "get"});
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(base::Is(failed.error(), ErrNodeResting)) << n;
    EXPECT_NE(log.Last("the node is not asked again for").find(std::string("for ") + rests[n]),
              std::string::npos)
        << log.Last("the node is not asked again for");
    // Stops one second before the rest ends to show that it still holds. The last second is added
    // after the check, so the next turn of the loop asks the node again and counts a new failure.
    clock->Advance(lengths[n] - 1s);
    base::Result<cp::RecoveryResp> resting =
        RestedExchange(person, closed, 0, "reading the person's mailbox", {.kind = "get"});
    ASSERT_FALSE(resting.ok());
    EXPECT_TRUE(base::Is(resting.error(), ErrNodeResting)) << n;
    EXPECT_EQ(resting.error().Text(), "the node is resting after failing to answer");
    clock->Advance(1s);
  }
  EXPECT_EQ(log.Count("the node is not asked again for"), 8) << "a resting node logs nothing";
  EXPECT_NE(log.Last("the node is not asked again for")
                .find("[person] reading the person's mailbox at " + closed + ": "),
            std::string::npos);

  // A resting node is not dialled; an answer after its rest, the vault's link coming up and the
  // user's request to sync now each forget the count.
  const std::string live = Tls(*a_);
  const std::string addr = NodeDialUrl(live);
  EXPECT_EQ(NodeDialUrl(" tls://" + live + " "), addr) << "two forms share one record";
  // Records a failure by hand, so a node that is in fact up is resting, and a refused exchange can
  // only come from the back-off.
  NodeUnanswered(person, addr, "a test", base::Error::New("down"));
  EXPECT_TRUE(base::Is(RestedExchange(person, "tls://" + live, 0, "x", {.kind = "get"}).error(),
                       ErrNodeResting));
  EXPECT_EQ(a_->Traffic('V').connections, 0u);
  clock->Advance(1min);
  EXPECT_TRUE(RestedExchange(person, live, 0, "x", {.kind = "get"}).ok());
  NodeUnanswered(person, addr, "a test", base::Error::New("down"));
  EXPECT_NE(log.Last("a test at").find("for 1m0s"), std::string::npos);
  // The second failure in a row. Had NodeAnswered not cleared the count, the failure after it
  // would be the third and rest 4 minutes, not 1.
  NodeUnanswered(person, addr, "a test", base::Error::New("down"));
  NodeAnswered(person, addr);
  EXPECT_FALSE(NodeResting(person, addr));
  NodeUnanswered(person, addr, "a test", base::Error::New("down"));
  EXPECT_NE(log.Last("a test at").find("for 1m0s"), std::string::npos);
  // This node has eight failures behind it and the live one has one, so the sync must clear both a
  // long and a short record.
  NodeUnanswered(person, NodeDialUrl(closed), "a test", base::Error::New("down"));
  SyncPersonMailboxNow(person);
  EXPECT_FALSE(NodeResting(person, addr));
  EXPECT_FALSE(NodeResting(person, NodeDialUrl(closed)));
}

}  // namespace
}  // namespace tavry::identity
