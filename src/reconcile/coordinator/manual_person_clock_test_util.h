// A person clock that moves only when a test moves it: a task waiting on it wakes when Advance
// reaches its end, and the test can wait until the task's n-th wait has begun and see how long
// that wait is.
//
//   auto clock = std::make_shared<ManualPersonClock>();
//   person.SetClock(clock);
//   EXPECT_EQ(clock->AwaitWait(1), std::chrono::minutes(15));
//   clock->Advance(std::chrono::minutes(15));
//
// Thread safety: any thread. A waiter's mutex and condition variable must outlive the last
// Advance.
#ifndef TAVRY_RECONCILE_COORDINATOR_MANUAL_PERSON_CLOCK_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_MANUAL_PERSON_CLOCK_TEST_UTIL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "reconcile/coordinator/person_clock.h"

namespace tavry::reconcile {

class ManualPersonClock final : public PersonClock {
 public:
  static constexpr int64_t kStartUnixMillis = 1'800'000'000'000;

  Clock::time_point Now() const override {
    std::lock_guard guard(mu_);
    return now_;
  }
  int64_t UnixMillis() const override {
    std::lock_guard guard(mu_);
    return kStartUnixMillis +
           std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Start()).count();
  }
  bool WaitUntil(base::Mutex& mu, base::MutexLock& lock, base::StopCondVar& cv,
                 std::stop_token stop, Clock::time_point until,
                 const std::function<bool()>& done) override {
    {
      std::lock_guard guard(mu_);
      waiter_ = Waiter{&mu, &cv, until};
      ++waits_;
      changed_.notify_all();
    }
    const bool got = cv.Wait(lock, std::move(stop), [&] { return done() || Now() >= until; });
    std::lock_guard guard(mu_);
    waiter_.reset();
    return got && done();
  }

  // Moves time on by `d`; a waiter whose end it reaches wakes.
  void Advance(Clock::duration d) {
    std::optional<Waiter> waiter;
    {
      std::lock_guard guard(mu_);
      now_ += d;
      waiter = waiter_;
    }
    if (waiter) {
      base::MutexLock lock(*waiter->mu);
      waiter->cv->NotifyAll();
    }
  }

  // Waits until the `n`-th wait since the start has begun and still runs; its length. Nothing
  // when that takes over a minute.
  std::optional<Clock::duration> AwaitWait(uint64_t n) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60),
                           [&] { return waits_ >= n && waiter_.has_value(); })) {
      return std::nullopt;
    }
    return waiter_->until - now_;
  }

 private:
  struct Waiter {
    base::Mutex* mu;
    base::StopCondVar* cv;
    Clock::time_point until;
  };
  static Clock::time_point Start() { return Clock::time_point{} + std::chrono::hours(1000); }

  mutable std::mutex mu_;
  std::condition_variable changed_;
  Clock::time_point now_ = Start();
  std::optional<Waiter> waiter_;
  uint64_t waits_ = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_MANUAL_PERSON_CLOCK_TEST_UTIL_H_
