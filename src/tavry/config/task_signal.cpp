#include "tavry/config/task_signal.h"

#include <thread>

namespace tavry {

void Signal::Fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool Signal::Fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void Signal::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_; });
}

bool Signal::WaitFor(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return fired_; });
}

void TaskCount::Go(std::function<void()> fn) {
  Add();
  std::thread([state = state_, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(state->mu);
    if (--state->running == 0) state->cv.notify_all();
  }).detach();
}

void TaskCount::Add() {
  std::lock_guard lock(state_->mu);
  ++state_->running;
}

void TaskCount::Done() {
  std::lock_guard lock(state_->mu);
  if (--state_->running == 0) state_->cv.notify_all();
}

void TaskCount::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->running == 0; });
}

bool TaskCount::WaitFor(std::chrono::steady_clock::duration limit) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, limit, [&] { return state_->running == 0; });
}

}  // namespace tavry
