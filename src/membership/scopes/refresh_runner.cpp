/*
 * Runs the stages in order, timing each, then publishes the run count and stage list together
 * under the lock the two getters take.
 */
#include "membership/scopes/refresh_runner.h"

#include <chrono>

#include "base/log.h"
#include "reconcile/coordinator/stage_timer.h"

namespace tavry::membership {

void RefreshRunner::RunOnce() {
  const auto start = std::chrono::steady_clock::now();
  reconcile::StageTimer timer;
  for (const Stage& stage : stages_) {
    // The lock is not held here, so a stage may itself call Runs or LastStages.
    stage.run();
    timer.Mark(stage.name);
  }
  std::string stages = timer.String();
  if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200)) {
    base::Logf("[scopes] refresh: {}", stages);
  }
  base::MutexLock lock(mu_);
  ++runs_;
  last_ = std::move(stages);
}

int64_t RefreshRunner::Runs() const {
  base::MutexLock lock(mu_);
  return runs_;
}

std::string RefreshRunner::LastStages() const {
  base::MutexLock lock(mu_);
  return last_;
}

}  // namespace tavry::membership
