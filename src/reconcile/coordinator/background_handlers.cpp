#include "reconcile/coordinator/background_handlers.h"

#include <thread>

namespace tavry::reconcile {

void BackgroundHandlers::Start(std::function<void()> fn) {
  {
    std::lock_guard guard(mu_);
    if (Closing()) return;
    ++running_;
  }
  std::thread([this, fn = std::move(fn)]() mutable {
    fn();
    fn = nullptr;  // what it holds goes before close may end the vault
    Done();
  }).detach();
}

bool BackgroundHandlers::Run(const std::function<void()>& fn) {
  {
    std::lock_guard guard(mu_);
    if (Closing()) return false;
    ++running_;
  }
  fn();
  Done();
  return true;
}

void BackgroundHandlers::BeginClose() {
  std::lock_guard guard(mu_);
  stop_.request_stop();
}

void BackgroundHandlers::WaitIdle() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void BackgroundHandlers::Done() {
  std::lock_guard guard(mu_);
  if (--running_ == 0) done_.notify_all();
}

}  // namespace tavry::reconcile
