/*
 * Exercises the lock wrappers through a flag guarded by a mutex and paired with a stoppable
 * condition variable. The tests cover what waits return on timeout, notification and stop, and
 * that a scoped lock can be released and taken again.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace tavry::base {
namespace {

struct Flag {
  Mutex mu;
  StopCondVar changed;
  bool set ABSL_GUARDED_BY(mu) = false;
};

TEST(MutexTest, TimedWaitsAnswerWhetherTheConditionCameFirst) {
  Flag f;
  MutexLock lock(f.mu);
  EXPECT_FALSE(f.changed.WaitFor(lock, std::chrono::milliseconds(1),
                                 [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(f.mu) { return f.set; }));
  f.set = true;
  // The deadline has already passed, but the predicate is tested before any waiting, so the answer
  // is true.
  EXPECT_TRUE(f.changed.WaitUntil(lock, std::chrono::steady_clock::now(),
                                  [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(f.mu) { return f.set; }));
}

TEST(MutexTest, AStopEndsAWaitWithFalseAndANotifyWithTrue) {
  Flag f;
  std::stop_source stop;
  std::jthread setter([&] {
    MutexLock lock(f.mu);
    f.set = true;
    f.changed.NotifyAll();
  });
  {
    MutexLock lock(f.mu);
    // If the setter ran first, its notification is not missed: the wait checks the flag before it
    // blocks.
    EXPECT_TRUE(f.changed.Wait(lock, stop.get_token(),
                               [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(f.mu) { return f.set; }));
  }
  setter.join();
  std::jthread stopper([&] { stop.request_stop(); });
  MutexLock lock(f.mu);
  // This predicate never holds, so only the stop can end the wait, whether it is requested before
  // or during it.
  EXPECT_FALSE(f.changed.Wait(lock, stop.get_token(), [] { return false; }));
}

TEST(MutexTest, ALockLetGoInBetweenLetsAnotherThreadIn) {
  Flag f;
  MutexLock lock(f.mu);
  lock.Unlock();
  // The temporary thread is joined at once; were the outer lock still held here, the join would
  // deadlock.
  std::jthread([&] {
    MutexLock other(f.mu);
    f.set = true;
  }).join();
  lock.Lock();
  EXPECT_TRUE(f.set);
}

}  // namespace
}  // namespace tavry::base
