/*
 * Admits handlers by testing for closing and raising the count under one lock, which BeginClose
 * also takes, so once that returns WaitIdle waits only for handlers already counted.
 */
#include "reconcile/coordinator/background_handlers.h"

#include <thread>

namespace tavry::reconcile {

bool BackgroundHandlers::Start(std::function<void()> fn) {
  {
    base::MutexLock guard(mu_);
    if (Closing()) return false;
    ++running_;
  }
  std::thread([this, fn = std::move(fn)]() mutable {
    fn();
    fn = nullptr;  // what it holds goes before close may end the vault
    Done();
  }).detach();
  return true;
}

bool BackgroundHandlers::Run(const std::function<void()>& fn) {
  {
    base::MutexLock guard(mu_);
    if (Closing()) return false;
    ++running_;
  }
  fn();
  Done();
  return true;
}

void BackgroundHandlers::BeginClose() {
  base::MutexLock guard(mu_);
  stop_.request_stop();
}

void BackgroundHandlers::WaitIdle() {
  base::MutexLock lock(mu_);
  done_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return running_ == 0; });
}

void BackgroundHandlers::Done() {
  base::MutexLock guard(mu_);
  // Notified while mu_ is held, so a waiter cannot go on, and end the object, before the call is
  // over.
  if (--running_ == 0) done_.NotifyAll();
}

}  // namespace tavry::reconcile
