#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using namespace std::chrono_literals;
using testing::DialledPair;
using testing::kTestVault;
using testing::Ping;
using testing::TwoDevices;

// Handler calls that wait until released, counting how many run at once.
class Gate {
 public:
  void Enter() {
    base::MutexLock lock(mu_);
    ++running_;
    most_ = std::max(most_, running_);
    changed_.NotifyAll();
    changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return open_; });
    --running_;
  }
  bool WaitRunning(int count) {
    base::MutexLock lock(mu_);
    return changed_.WaitFor(lock, 30s,
                            [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return running_ >= count; });
  }
  void Open() {
    base::MutexLock lock(mu_);
    open_ = true;
    changed_.NotifyAll();
  }

  int most() {
    base::MutexLock lock(mu_);
    return most_;
  }

 private:
  base::Mutex mu_;
  base::CondVar changed_;
  int running_ = 0;
  int most_ = 0;
  bool open_ = false;
};

// Two sessions between the same two devices; the tests flood the served side of `pair` and
// look at `other` afterwards.
class SessionBounds : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(other.dialled.ok() && pair.dialled.ok()); }
  void TearDown() override { gate.Open(); }

  // The session ends with the overrun, its peer sees the end, no more than `workers` calls ever
  // ran at once, and the other session goes on.
  void ExpectOnlyThatSessionEnded(size_t workers) {
    Session& b = *pair.served;
    ASSERT_TRUE(b.WaitDone(30s));
    ASSERT_TRUE(b.Err().has_value());
    EXPECT_TRUE(base::Is(*b.Err(), ErrSessionOverrun)) << b.Err()->Text();
    EXPECT_TRUE((*pair.dialled)->WaitDone(30s));
    EXPECT_EQ(gate.most(), static_cast<int>(workers));
    gate.Open();
    EXPECT_TRUE(Ping(**other.dialled).ok());
    EXPECT_TRUE(Ping(*other.served).ok());
  }

  void Flood(bool ephemeral) {
    Session& a = **pair.dialled;
    Session& b = *pair.served;
    const size_t workers = ephemeral ? 1 : settings.served_at_once;
    if (ephemeral) {
      b.OnEphemeral([&](std::string) { gate.Enter(); });
    } else {
      b.OnPerson([&](std::string) { gate.Enter(); });
    }
    auto send = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE((ephemeral ? a.SendEphemeral("work") : a.SendPerson("work")).ok()) << i;
      }
    };
    send(workers);
    ASSERT_TRUE(gate.WaitRunning(static_cast<int>(workers)));
    send(settings.queued_calls);
    // The answer comes after every call A sent before it, all of them queued.
    ASSERT_TRUE(Ping(b).ok());
    EXPECT_TRUE(b.Stats().live);
    send(1);
    ExpectOnlyThatSessionEnded(workers);
  }

 public:  // for the tests' own guards
  const SessionSettings settings{};
  TwoDevices devices;
  Gate gate;  // before the sessions whose handlers wait on it
  DialledPair other{*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                    kTestVault};
  DialledPair pair{*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault};
};

// Person records go to the pool of handler calls; ephemeral messages to their own lane, one at a
// time. Each is bounded: one message past what waits there ends the session.
TEST_F(SessionBounds, MoreHandlerCallsThanThePoolHoldsEndTheSessionAndNothingElse) { Flood(false); }

TEST_F(SessionBounds, MoreEphemeralMessagesThanTheirLaneHoldsEndTheSessionAndNothingElse) {
  Flood(true);
}

TEST_F(SessionBounds, MoreAssistantStreamsThanThePoolHoldsEndTheSession) {
  Session& a = **pair.dialled;
  pair.served->OnAssist([&](std::stop_token, std::string_view, AssistSend) {
    gate.Enter();
    return base::Ok();
  });
  std::vector<std::future<base::Result<void>>> asked;
  auto ask = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      asked.push_back(std::async(std::launch::async, [&a] {
        return a.AssistStream({}, "q", [](std::string_view) { return base::Ok(); });
      }));
    }
  };
  // On every way out the asking calls end before `asked` waits for them.
  struct Ending {
    SessionBounds& test;
    ~Ending() {
      test.gate.Open();
      (*test.pair.dialled)->Close();
    }
  } ending{*this};
  ask(settings.served_at_once);
  ASSERT_TRUE(gate.WaitRunning(static_cast<int>(settings.served_at_once)));
  ask(settings.queued_calls + 1);
  ExpectOnlyThatSessionEnded(settings.served_at_once);
  for (auto& one : asked) EXPECT_TRUE(base::Is(one.get().error(), ErrSessionClosed));
}

}  // namespace
}  // namespace tavry::vsync
