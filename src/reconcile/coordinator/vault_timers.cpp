/*
 * Arms and stops delayed callbacks under one mutex, where slot 0 means none armed; Arm leaves an
 * occupied slot's timer as it is, and both Arm and Start do nothing once handlers_ is closing or
 * StopAll has run.
 */
#include "reconcile/coordinator/vault_timers.h"

namespace tavry::reconcile {

void VaultTimers::Arm(uint64_t& slot, std::chrono::milliseconds delay, std::function<void()> fire) {
  base::MutexLock guard(mu_);
  if (slot != 0 || handlers_.Closing() || timers_ == nullptr) return;
  slot = timers_->Start(delay, std::move(fire));
}

void VaultTimers::Disarm(uint64_t& slot) {
  base::MutexLock guard(mu_);
  if (slot != 0 && timers_ != nullptr) timers_->Stop(slot);
  slot = 0;
}

void VaultTimers::Clear(uint64_t& slot) {
  base::MutexLock guard(mu_);
  slot = 0;
}

void VaultTimers::Start(std::chrono::milliseconds delay, std::function<void()> fn) {
  base::MutexLock guard(mu_);
  if (handlers_.Closing() || timers_ == nullptr) return;
  timers_->Start(delay, std::move(fn));
}

void VaultTimers::StopAll() {
  std::unique_ptr<Timers> timers;
  {
    base::MutexLock guard(mu_);
    timers = std::move(timers_);
  }
  // Destroyed after mu_ is let go, because Clear and the other methods take that mutex.
  timers.reset();
}

}  // namespace tavry::reconcile
