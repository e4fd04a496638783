#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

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
    std::unique_lock lock(mu_);
    ++running_;
    most_ = std::max(most_, running_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --running_;
  }
  bool WaitRunning(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return running_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  int most() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int running_ = 0;
  int most_ = 0;
  bool open_ = false;
};

TEST(SessionBounds, MoreHandlerCallsThanThePoolsHoldEndTheSessionAndNothingElse) {
  TwoDevices devices;
  Gate gate;  // before the sessions whose handlers wait on it
  DialledPair other(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                    kTestVault);
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(other.dialled.ok() && pair.dialled.ok());
  // Opened on every way out, so that the sessions' ends do not wait for their handlers.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.Open(); }
  } opener{gate};
  Session& a = **pair.dialled;
  Session& b = *pair.served;
  const SessionSettings settings;
  b.OnEphemeral([&](std::string) { gate.Enter(); });

  auto send = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(a.SendEphemeral("work").ok()) << i;
  };
  send(settings.served_at_once);
  ASSERT_TRUE(gate.WaitRunning(static_cast<int>(settings.served_at_once)));
  send(settings.queued_calls);
  // The answer comes after every call A sent before it, all of them queued.
  ASSERT_TRUE(Ping(b).ok());
  EXPECT_TRUE(b.Stats().live);

  send(1);
  ASSERT_TRUE(b.WaitDone(10s));
  ASSERT_TRUE(b.Err().has_value());
  EXPECT_TRUE(base::Is(*b.Err(), ErrSessionOverrun)) << b.Err()->Text();
  EXPECT_TRUE(a.WaitDone(10s));
  EXPECT_EQ(gate.most(), static_cast<int>(settings.served_at_once));

  // The other session of the same two devices goes on.
  gate.Open();
  EXPECT_TRUE(Ping(**other.dialled).ok());
  EXPECT_TRUE(Ping(*other.served).ok());
}

}  // namespace
}  // namespace tavry::vsync
