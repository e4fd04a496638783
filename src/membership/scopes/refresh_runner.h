// Runs the scope registry's refresh one at a time, stage by stage: a refresh asked for while one
// runs (from another thread, or from inside a stage whose edit of a membership document asks
// for one) folds into a single further run once the running one ends, so refreshes neither nest
// nor race and the last install is always the newest state.
//
//   RefreshRunner refresh({{"keys+admins", [&] { ... }}, {"set", [&] { ... }}});
//   refresh.Refresh();   // runs, or leaves one more run to the refresh underway
//
// Each run times its stages ("keys+admins 3ms, set 40ms, ...") and logs the list as
// "[scopes] refresh: ..." when the whole run took more than 200 ms.
//
// Thread safety: Refresh may be called from any thread, also from inside a stage.
#ifndef TAVRY_MEMBERSHIP_SCOPES_REFRESH_RUNNER_H_
#define TAVRY_MEMBERSHIP_SCOPES_REFRESH_RUNNER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/folded_runs.h"
#include "base/mutex.h"

namespace tavry::membership {

class RefreshRunner {
 public:
  struct Stage {
    std::string name;
    std::function<void()> run;
  };
  explicit RefreshRunner(std::vector<Stage> stages)
      : stages_(std::move(stages)), folded_([this] { RunOnce(); }) {}
  RefreshRunner(const RefreshRunner&) = delete;
  RefreshRunner& operator=(const RefreshRunner&) = delete;

  // Runs every stage in order, and again while refreshes were asked for meanwhile. Returns at
  // once, without waiting, when a run is underway: that run is followed by one more.
  void Refresh() { folded_.Ask(); }
  // How many runs have finished.
  int64_t Runs() const;
  // The stage list of the last finished run.
  std::string LastStages() const;

 private:
  void RunOnce();

  const std::vector<Stage> stages_;
  base::FoldedRuns folded_;
  mutable base::Mutex mu_;
  int64_t runs_ ABSL_GUARDED_BY(mu_) = 0;
  std::string last_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_REFRESH_RUNNER_H_
