// Failure injection for the tests of the atomic replacement: a hook asked before each step, which
// may answer an errno to make that step fail as if the system had.
#ifndef TAVRY_ATOMICFILE_INTERNAL_FAULT_H_
#define TAVRY_ATOMICFILE_INTERNAL_FAULT_H_

#include <functional>

namespace tavry::atomicfile::internal {

enum class Step { kMakeDirs, kCreateTemp, kWrite, kSync, kClose, kRename };

// Returns 0 to let the step run, or the errno it fails with. Empty by default; set only by tests
// while no write runs.
extern std::function<int(Step)> fault_for_testing;

}  // namespace tavry::atomicfile::internal

#endif  // TAVRY_ATOMICFILE_INTERNAL_FAULT_H_
