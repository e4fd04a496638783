#include "base/folded_runs.h"

namespace tavry::base {

void FoldedRuns::Ask() {
  if (asked_.fetch_add(1) > 0) return;  // the running pass takes this ask up
  while (true) {
    const int taken = asked_.load();
    run_();
    if (asked_.fetch_sub(taken) == taken) return;
  }
}

}  // namespace tavry::base
