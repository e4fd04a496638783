// One run at a time of a task that may be asked for again while it runs: the later ask returns
// at once rather than wait for the first.
//
//   SoleRun run(flag);
//   if (!run) return;  // another run holds the flag
//
// Thread safety: the flag is atomic; a SoleRun belongs to the thread that made it.
#ifndef TAVRY_RECONCILE_COORDINATOR_SOLE_RUN_H_
#define TAVRY_RECONCILE_COORDINATOR_SOLE_RUN_H_

#include <atomic>

namespace tavry::reconcile {

class SoleRun {
 public:
  explicit SoleRun(std::atomic<bool>& running) : running_(running), won_(!running.exchange(true)) {}
  ~SoleRun() {
    if (won_) running_ = false;
  }
  SoleRun(const SoleRun&) = delete;
  SoleRun& operator=(const SoleRun&) = delete;
  // Whether this run holds the flag.
  explicit operator bool() const { return won_; }

 private:
  std::atomic<bool>& running_;
  const bool won_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SOLE_RUN_H_
