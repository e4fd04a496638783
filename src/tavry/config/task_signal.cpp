/*
 * Both primitives guard one value with a mutex and wait on it through a condition variable: Signal
 * for a flag that is never reset, TaskCount for a running count of zero. Work enters the count
 * through Go, or through Add paired with a later Done.
 */
#include "tavry/config/task_signal.h"

#include <thread>

#include "base/mutex.h"

namespace tavry {

void Signal::Fire() {
  {
    base::MutexLock lock(mu_);
    fired_ = true;
  }
  cv_.NotifyAll();
}

bool Signal::Fired() const {
  base::MutexLock lock(mu_);
  return fired_;
}

void Signal::Wait() const {
  base::MutexLock lock(mu_);
  cv_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return fired_; });
}

bool Signal::WaitFor(std::chrono::steady_clock::duration limit) const {
  base::MutexLock lock(mu_);
  return cv_.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return fired_; });
}

void TaskCount::Go(std::function<void()> fn) {
  // Counted before the thread exists, so a Wait right after Go cannot see zero and return early.
  Add();
  std::thread([state = state_, fn = std::move(fn)] {
    // fn must not throw: an exception leaving a thread's function ends the process.
    fn();
    base::MutexLock lock(state->mu);
    if (--state->running == 0) state->cv.NotifyAll();
  }).detach();
}

void TaskCount::Add() {
  base::MutexLock lock(state_->mu);
  ++state_->running;
}

void TaskCount::Done() {
  base::MutexLock lock(state_->mu);
  // With two running, the first Done leaves one and wakes nobody.
  if (--state_->running == 0) state_->cv.NotifyAll();
}

void TaskCount::Wait() const {
  base::MutexLock lock(state_->mu);
  state_->cv.Wait(lock,
                  [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(state_->mu) { return state_->running == 0; });
}

bool TaskCount::WaitFor(std::chrono::steady_clock::duration limit) const {
  base::MutexLock lock(state_->mu);
  return state_->cv.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(state_->mu) {
    return state_->running == 0;
  });
}

}  // namespace tavry
