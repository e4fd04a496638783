#include "agentdoor/pairing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "agentdoor/errors.h"
#include "agentdoor/test_dir_test_util.h"
#include "base/crypto.h"
#include "base/mutex.h"

namespace tavry::agentdoor {
namespace {

constexpr int64_t kT0 = 1'750'000'000'000;

struct Fixture {
  TempDir dir{"/dev/shm"};  // the store's saves: a full disk is not what these tests are about
  std::atomic<int64_t> now{kT0};
  std::unique_ptr<Store> store =
      std::move(Store::Open(dir / "agents.json", {[this] { return now.load(); }, {}})).value();
  base::Mutex mu;
  base::CondVar changed;
  std::vector<std::optional<Request>> changes ABSL_GUARDED_BY(mu);
  int asked ABSL_GUARDED_BY(mu) = 0;  // requests that started waiting
  Pairing pairing{*store, [this] { return now.load(); },
                  [this](const std::optional<Request>& r) {
                    base::MutexLock lock(mu);
                    changes.push_back(r);
                    if (r) ++asked;
                    changed.NotifyAll();
                  }};

  // Waits until the `n`th agent has started waiting (it may have stopped again since): the
  // test's own state, not a time.
  void AwaitAsked(int n) {
    base::MutexLock lock(mu);
    changed.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return asked >= n; });
  }
};

Connection Approved() {
  Connection c;
  c.name = "Claude";
  c.vault_name = "Notes";
  c.folders = {{"", "reader"}};
  return c;
}

bool IsErr(const Outcome& o, const base::Error& e) { return o.error && *o.error == e; }

TEST(PairingTest, CodesOtherThanFourDigitsAreRefusedFirst) {
  Fixture f;  // the window is closed: the code is looked at before it
  for (const char* code : {"123", "12345", "12a4", "12\xd9\xa3", ""}) {
    EXPECT_TRUE(IsErr(f.pairing.Ask({}, code, "a", "b"), ErrCodeMismatch)) << code;
  }
  EXPECT_TRUE(IsErr(f.pairing.Ask({}, "1234", "a", "b"), ErrNotPairing));
}

TEST(PairingTest, ApprovalHandsTheTokenAndClosesTheWindow) {
  Fixture f;
  f.pairing.Open();
  EXPECT_TRUE(f.pairing.IsOpen());
  Outcome got;
  std::jthread agent([&] { got = f.pairing.Ask({}, "0421", "Claude", "claude-code", "coding"); });
  f.AwaitAsked(1);
  Request pending = *f.pairing.Pending();
  EXPECT_EQ(pending, (Request{"0421", "Claude", "claude-code", kT0, "coding"}));

  EXPECT_TRUE(f.pairing.Approve("9999", Approved()).error() == ErrCodeMismatch);
  auto stored = f.pairing.Approve("0421", Approved());
  ASSERT_TRUE(stored.ok());
  agent.join();
  ASSERT_FALSE(got.error);
  EXPECT_EQ(got.connection.id, stored->id);
  EXPECT_EQ(stored->client, "claude-code") << "an empty client takes the agent's";
  EXPECT_EQ(f.store->Resolve(got.token).connection.id, stored->id);
  EXPECT_FALSE(f.pairing.IsOpen());
  EXPECT_TRUE(IsErr(f.pairing.Ask({}, "1111", "b", "c"), ErrNotPairing));
  base::MutexLock lock(f.mu);
  ASSERT_EQ(f.changes.size(), 2u);
  EXPECT_EQ(f.changes[0], pending);
  EXPECT_EQ(f.changes[1], std::nullopt);
}

TEST(PairingTest, ASecondAgentIsRefusedAndDenyKeepsTheWindow) {
  Fixture f;
  f.pairing.Open();
  Outcome first;
  std::jthread agent([&] { first = f.pairing.Ask({}, "0001", "A", "a", "Coding"); });
  f.AwaitAsked(1);
  EXPECT_EQ(f.pairing.Pending()->preset, "") << "a preset with a capital letter is dropped";
  EXPECT_TRUE(IsErr(f.pairing.Ask({}, "0002", "B", "b"), ErrAnotherWaiting));
  EXPECT_TRUE(f.pairing.Pending().has_value()) << "the first keeps waiting";
  f.pairing.Deny();
  agent.join();
  EXPECT_TRUE(IsErr(first, ErrNotApproved));
  EXPECT_TRUE(f.pairing.IsOpen());

  Outcome second;
  std::jthread again([&] { second = f.pairing.Ask({}, "0003", "C", "c", "always-on"); });
  f.AwaitAsked(2);
  EXPECT_EQ(f.pairing.Pending()->preset, "always-on");
  f.pairing.Close();
  again.join();
  EXPECT_TRUE(IsErr(second, ErrNotApproved));
  EXPECT_FALSE(f.pairing.IsOpen());
  EXPECT_TRUE(f.store->List().empty());
}

TEST(PairingTest, OpeningAgainDoesNotLengthenAWait) {
  Fixture f;
  f.pairing.Open();
  f.now = kT0 + kPairingWindowMs - 50;  // the agent asks with 50 ms left
  Outcome got;
  std::jthread agent([&] { got = f.pairing.Ask({}, "0421", "A", "a"); });
  f.AwaitAsked(1);
  f.pairing.Open();  // ten minutes from the new now, for a later agent
  agent.join();      // the first still ends when its 50 ms are over
  EXPECT_TRUE(IsErr(got, ErrNotApproved));
  EXPECT_TRUE(f.pairing.IsOpen());
  EXPECT_TRUE(f.store->List().empty());
}

TEST(PairingTest, TheAgentGoingAwayEndsItsRequestWithTheContextsCause) {
  Fixture f;
  f.pairing.Open();
  std::stop_source stop;
  Outcome got;
  std::jthread agent([&] { got = f.pairing.Ask({stop.get_token()}, "0421", "A", "a"); });
  f.AwaitAsked(1);
  stop.request_stop();
  agent.join();
  EXPECT_TRUE(IsErr(got, base::ErrContextCanceled));
  EXPECT_TRUE(f.pairing.Approve("0421", Approved()).error() == ErrCodeMismatch);
}

// An approval that was storing the connection while its agent was denied and another agent asked
// must not hand the second agent the first one's connection.
TEST(PairingTest, AnApprovalNeverAnswersALaterAgent) {
  TempDir dir;
  std::atomic<bool> in_add{false}, release{false};
  auto store = std::move(Store::Open(dir / "agents.json",
                                     {{},
                                      [&](std::span<uint8_t> out) -> base::Result<void> {
                                        in_add = true;
                                        while (!release) std::this_thread::yield();
                                        base::RandomBytes(out);
                                        return base::Ok();
                                      }}))
                   .value();
  Pairing pairing(*store);
  pairing.Open();
  Outcome first, second;
  std::jthread a([&] { first = pairing.Ask({}, "0001", "A", "a"); });
  while (!pairing.Pending()) std::this_thread::yield();
  base::Result<Connection> approved = ErrCodeMismatch;
  std::jthread approver([&] { approved = pairing.Approve("0001", Approved()); });
  while (!in_add) std::this_thread::yield();
  pairing.Deny();
  a.join();
  std::jthread b([&] { second = pairing.Ask({}, "0002", "B", "b"); });
  while (!pairing.Pending()) std::this_thread::yield();
  release = true;
  approver.join();
  EXPECT_TRUE(!approved.ok() && approved.error() == ErrNotApproved);
  EXPECT_TRUE(store->List().empty());
  ASSERT_TRUE(pairing.Pending().has_value());
  EXPECT_EQ(pairing.Pending()->code, "0002") << "the later agent still waits, without a token";
  pairing.Deny();
  b.join();
  EXPECT_TRUE(IsErr(second, ErrNotApproved));
}

// Approval races the agent's timer and its cancellation: a connection is stored exactly when the
// agent received its token.
TEST(PairingTest, RacingApprovalNeverLeavesAConnectionWithoutItsAgent) {
  Fixture f;
  for (int round = 0; round < 1000; ++round) {
    f.pairing.Open();
    std::stop_source stop;
    // Every third round the agent has a millisecond left; every third its request is cancelled.
    if (round % 3 == 0) f.now = f.now + kPairingWindowMs - 1;
    Outcome got;
    std::jthread agent([&] { got = f.pairing.Ask({stop.get_token()}, "0421", "A", "a"); });
    f.AwaitAsked(round + 1);
    std::jthread canceller([&] {
      if (round % 3 == 1) stop.request_stop();
    });
    auto approved = f.pairing.Approve("0421", Approved());
    agent.join();
    canceller.join();
    std::vector<Connection> stored = f.store->List();
    if (approved.ok()) {
      ASSERT_FALSE(got.error) << "round " << round;
      ASSERT_EQ(stored.size(), 1u) << "round " << round;
      EXPECT_EQ(f.store->Resolve(got.token).connection.id, approved->id);
      auto removed = f.store->Remove(approved->id);
      ASSERT_TRUE(removed.ok()) << removed.error().Text();
    } else {
      // Gone before the approval looked (nothing pending), or while it stored the connection.
      ASSERT_TRUE(approved.error() == ErrNotApproved || approved.error() == ErrCodeMismatch)
          << approved.error().Text();
      ASSERT_TRUE(got.error) << "round " << round;
      ASSERT_TRUE(stored.empty()) << "round " << round;
    }
    f.now = kT0 + round;
  }
}

}  // namespace
}  // namespace tavry::agentdoor
