// One run of a task at a time: an ask made while the task runs (from another thread, or from
// inside the task itself) folds into one further run once the running one ends, so runs neither
// nest nor race and a burst of asks costs at most two runs.
//
//   FoldedRuns refresh([&] { Rebuild(); });
//   refresh.Ask();   // runs, or leaves one more run to the run underway
//
// Thread safety: Ask may be called from any thread, also from inside the task.
#ifndef TAVRY_BASE_FOLDED_RUNS_H_
#define TAVRY_BASE_FOLDED_RUNS_H_

#include <atomic>
#include <functional>

namespace tavry::base {

class FoldedRuns {
 public:
  explicit FoldedRuns(std::function<void()> run) : run_(std::move(run)) {}
  FoldedRuns(const FoldedRuns&) = delete;
  FoldedRuns& operator=(const FoldedRuns&) = delete;

  // Runs the task, and again once for all the asks made meanwhile; returns at once, without
  // waiting, while another run is underway.
  void Ask();

 private:
  const std::function<void()> run_;
  std::atomic<int> asked_{0};
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_FOLDED_RUNS_H_
