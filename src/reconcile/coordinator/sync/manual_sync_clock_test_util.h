// A sync clock that moves only when a test moves it: delayed calls fire, in their order, on the
// test's own task while it advances, and a tick is handed to the loop and awaited until the loop
// has finished with it and waits again.
//
//   auto clock = std::make_shared<ManualSyncClock>();
//   options.sync_clock = clock;
//   ASSERT_TRUE(clock->Tick());             // 60 s pass, the loop takes the tick and is done
//   clock->Advance(std::chrono::seconds(16));
//
// Thread safety: any thread; Advance and Tick are meant for the test's one task.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_MANUAL_SYNC_CLOCK_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_MANUAL_SYNC_CLOCK_TEST_UTIL_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "reconcile/coordinator/sync/sync_clock.h"

namespace tavry::reconcile {

class ManualSyncClock final : public SyncClock {
 public:
  static constexpr int64_t kStartUnixMillis = 1'800'000'000'000;

  Clock::time_point Now() const override {
    std::lock_guard<std::mutex> guard(state_->mu);
    return state_->now;
  }
  int64_t UnixMillis() const override {
    std::lock_guard<std::mutex> guard(state_->mu);
    return kStartUnixMillis +
           std::chrono::duration_cast<std::chrono::milliseconds>(state_->now - Start()).count();
  }
  void After(Clock::duration delay, std::function<void()> fn) override {
    std::lock_guard<std::mutex> guard(state_->mu);
    state_->due.emplace(state_->now + delay, std::move(fn));
  }
  std::unique_ptr<SyncTicker> NewTicker(Clock::duration period) override {
    std::lock_guard<std::mutex> guard(state_->mu);
    state_->period = period;
    return std::make_unique<Ticker>(state_);
  }

  // Moves time on by `d`, firing every delayed call that falls due, earliest first.
  void Advance(Clock::duration d) {
    std::unique_lock<std::mutex> lock(state_->mu);
    const Clock::time_point until = state_->now + d;
    while (!state_->due.empty() && state_->due.begin()->first <= until) {
      auto first = state_->due.begin();
      state_->now = first->first;
      std::function<void()> fn = std::move(first->second);
      state_->due.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
    state_->now = until;
  }

  // One tick period passes and the loop takes the tick; true once the loop has finished with it
  // and waits again, false when the loop ended or took longer than a minute.
  bool Tick() {
    WaitForLoop();
    Advance(Period());
    std::unique_lock<std::mutex> lock(state_->mu);
    const uint64_t target = state_->taken + 1;
    state_->pending = true;
    state_->cv.notify_all();
    return state_->cv.wait_for(lock, std::chrono::seconds(60), [&] {
      return state_->ended || (state_->taken >= target && state_->waiting);
    }) && !state_->ended;
  }

  // Waits until the loop waits on its ticker; false when it ended first or after a minute.
  bool WaitForLoop() {
    std::unique_lock<std::mutex> lock(state_->mu);
    return state_->cv.wait_for(lock, std::chrono::seconds(60), [&] {
      return state_->ended || state_->waiting;
    }) && !state_->ended;
  }

  Clock::duration Period() const {
    std::lock_guard<std::mutex> guard(state_->mu);
    return state_->period;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    Clock::time_point now = Start();
    std::multimap<Clock::time_point, std::function<void()>> due;
    Clock::duration period = std::chrono::seconds(60);
    bool pending = false, waiting = false, ended = false;
    uint64_t taken = 0;
  };

  class Ticker final : public SyncTicker {
   public:
    explicit Ticker(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Ticker() override {
      std::lock_guard<std::mutex> guard(state_->mu);
      state_->ended = true;
      state_->waiting = false;
      state_->cv.notify_all();
    }
    bool Wait(std::stop_token stop) override {
      std::unique_lock<std::mutex> lock(state_->mu);
      state_->waiting = true;
      state_->cv.notify_all();
      const bool got = state_->cv.wait(lock, stop, [&] { return state_->pending; });
      state_->waiting = false;
      if (!got) return false;
      state_->pending = false;
      ++state_->taken;
      return true;
    }

   private:
    std::shared_ptr<State> state_;
  };

  static Clock::time_point Start() { return Clock::time_point{} + std::chrono::hours(1000); }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_MANUAL_SYNC_CLOCK_TEST_UTIL_H_
