// The timers of an open vault: the flush timers, each armed at most once however often it is
// touched, and one-off callbacks. A slot is a timer id the owner keeps, 0 while not armed; the
// slots are guarded by this object's lock, so that arming, firing and disarming never race. After
// StopAll nothing is armed or started again.
//
//   uint64_t slot = 0;                                 // guarded by the timers' lock
//   timers.Arm(slot, 3s, [&] { timers.Clear(slot); Flush(); });
//   timers.Disarm(slot);
//
// Thread safety: any thread; the lock is never held while a callback runs.
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_TIMERS_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_TIMERS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/mutex.h"
#include "reconcile/coordinator/background_handlers.h"
#include "reconcile/engine/timers.h"

namespace tavry::reconcile {

class VaultTimers {
 public:
  // `handlers` must outlive the timers: nothing is armed once they are closing.
  explicit VaultTimers(const BackgroundHandlers& handlers) : handlers_(handlers) {}
  VaultTimers(const VaultTimers&) = delete;
  VaultTimers& operator=(const VaultTimers&) = delete;

  // Arms the slot's timer unless it is armed already or the vault is closing.
  void Arm(uint64_t& slot, std::chrono::milliseconds delay, std::function<void()> fire);
  // Stops the slot's timer, if armed.
  void Disarm(uint64_t& slot);
  // What a firing callback calls first: the slot may be armed again.
  void Clear(uint64_t& slot);
  // Runs `fn` once after `delay` unless the vault closes first.
  void Start(std::chrono::milliseconds delay, std::function<void()> fn);
  // Ends the timers' task, waiting for a callback under way (which finds the vault closing).
  void StopAll();

 private:
  const BackgroundHandlers& handlers_;
  base::Mutex mu_;
  std::unique_ptr<Timers> timers_ ABSL_GUARDED_BY(mu_) = std::make_unique<Timers>();
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_TIMERS_H_
