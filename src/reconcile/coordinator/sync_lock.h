// The vault's sync lock: sync rounds and pushes to the node hold it shared, key changes
// (rotations, revocations, keyring adoption) exclusive, so that no round runs while a key
// generation changes. A key change waiting for the lock is counted, so that long walks under the
// shared side can give way at their next check.
//
//   {
//     SyncLock::Shared round = lock.Share();       // a round, or a push
//     if (lock.KeyChangeWaiting()) return;         // a long walk yields
//   }
//   SyncLock::Exclusive change = lock.Exclude();   // waits for the running rounds
//
// Thread safety: any thread. The lock is not re-entrant: code that runs inside a round never
// takes the exclusive side.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_LOCK_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_LOCK_H_

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace tavry::reconcile {

class SyncLock {
 public:
  using Shared = std::shared_lock<std::shared_mutex>;
  using Exclusive = std::unique_lock<std::shared_mutex>;

  SyncLock() = default;
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;

  [[nodiscard]] Shared Share() { return Shared(mu_); }
  [[nodiscard]] Exclusive Exclude() {
    ++waiting_;
    Exclusive held(mu_);
    --waiting_;
    return held;
  }
  // Whether a key change waits for the exclusive side.
  bool KeyChangeWaiting() const { return waiting_ > 0; }

 private:
  std::shared_mutex mu_;
  std::atomic<int> waiting_{0};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_LOCK_H_
