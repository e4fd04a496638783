// Waiting in tests for what the vault does on its own tasks.
#ifndef TAVRY_RECONCILE_COORDINATOR_EVENTUALLY_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_EVENTUALLY_TEST_UTIL_H_

#include <chrono>
#include <thread>

namespace tavry::reconcile {

// Polls until `done` holds, for up to thirty seconds; whether it did. The wait is long because a
// loaded machine or a sanitizer build can hold the vault's timers back for seconds, and it costs a
// passing test nothing.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_EVENTUALLY_TEST_UTIL_H_
