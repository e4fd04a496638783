// The two small waiting primitives of the vault host: a one-shot signal that fires once and
// releases every waiter, and a task counter whose Wait ends when every counted task has ended.
//
//   Signal ready;
//   tasks.Go([&] { ...; ready.Fire(); });
//   if (!ready.WaitFor(std::chrono::seconds(60))) ...;   // still opening
//   tasks.Wait();
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_TAVRY_CONFIG_TASK_SIGNAL_H_
#define TAVRY_TAVRY_CONFIG_TASK_SIGNAL_H_

#include <chrono>
#include <functional>
#include <memory>

#include "base/mutex.h"

namespace tavry {

class Signal {
 public:
  // Further calls do nothing.
  void Fire();
  bool Fired() const;
  void Wait() const;
  // Whether it fired within `limit`.
  bool WaitFor(std::chrono::steady_clock::duration limit) const;

 private:
  mutable base::Mutex mu_;
  mutable base::CondVar cv_;
  bool fired_ ABSL_GUARDED_BY(mu_) = false;
};

using SignalPtr = std::shared_ptr<Signal>;

// Counts tasks started on threads of their own. The state is shared with the tasks, so a counter
// may be destroyed while they still run (they then count into a state nobody waits on).
class TaskCount {
 public:
  TaskCount() : state_(std::make_shared<State>()) {}
  TaskCount(const TaskCount&) = delete;
  TaskCount& operator=(const TaskCount&) = delete;

  // Counts one task and runs `fn` on a detached thread; the count ends when `fn` returns.
  void Go(std::function<void()> fn);
  // Counts one task that the caller ends with Done (for work that hands itself between threads).
  void Add();
  void Done();
  void Wait() const;
  // Whether every task ended within `limit`.
  bool WaitFor(std::chrono::steady_clock::duration limit) const;

 private:
  struct State {
    base::Mutex mu;
    base::CondVar cv;
    int running ABSL_GUARDED_BY(mu) = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_TASK_SIGNAL_H_
