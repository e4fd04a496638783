#include "reconcile/coordinator/throttle.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

TEST(Throttle, RunsAtOnceOrGathersRequestsIntoOneRunPerInterval) {
  Throttle t;
  const Throttle::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool fire;  // the scheduled run begins at `at` instead of a request
    std::optional<Throttle::Clock::duration> want;
  } steps[] = {
      {0ms, false, 0ms},                             // the first request runs at once
      {300ms, false, 700ms},                         // within the interval: scheduled for its end
      {500ms, false, {}},                            // dropped, one is scheduled
      {1000ms, true, {}},                            // the scheduled run begins
      {1500ms, false, 500ms},                        // measured from the run that began at 1 s
      {2000ms, true, {}},     {3500ms, false, 0ms},  // the last run began long enough ago
  };
  for (const Step& s : steps) {
    if (s.fire) {
      t.Fired(t0 + s.at);
      continue;
    }
    EXPECT_EQ(t.Request(t0 + s.at, 1s), s.want) << s.at.count() << " ms";
  }
}

}  // namespace
}  // namespace tavry::reconcile
