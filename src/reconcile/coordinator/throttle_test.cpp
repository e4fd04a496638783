#include "reconcile/coordinator/throttle.h"

#include <gtest/gtest.h>

#include <vector>

#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"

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

// The clock runs deferred runs on the test's task; a run at once goes through `spawn`, which
// here runs it inline but marks that it was handed over rather than run by the caller.
struct Runs {
  ManualSyncClock clock;
  int spawned = 0;
  std::vector<Throttle::Clock::duration> at;  // since the start, one per run
  Throttle throttle{clock, [this](std::function<void()> fn) {
                      ++spawned;
                      fn();
                    }};
  const Throttle::Clock::time_point t0 = clock.Now();
  void Ask(Throttle::Clock::duration interval) {
    throttle.Request(interval, [this] { at.push_back(clock.Now() - t0); });
  }
};

TEST(Throttle, ABurstRunsOnceAtOnceAndOnceMoreAtTheIntervalsEnd) {
  Runs r;
  for (int i = 0; i < 5; ++i) {
    r.Ask(150ms);
    r.clock.Advance(2ms);
  }
  EXPECT_EQ(r.at, (std::vector<Throttle::Clock::duration>{0ms}));
  EXPECT_EQ(r.spawned, 1);  // the first run went to a task of its own
  r.clock.Advance(1s);
  EXPECT_EQ(r.at, (std::vector<Throttle::Clock::duration>{0ms, 150ms}));
  EXPECT_EQ(r.spawned, 1);
}

TEST(Throttle, ARequestSoonAfterARunWaitsOutTheRestOfTheInterval) {
  Runs r;
  r.Ask(1s);
  r.clock.Advance(40ms);
  r.Ask(1s);
  r.clock.Advance(959ms);
  EXPECT_EQ(r.at.size(), 1u);
  r.clock.Advance(1ms);
  EXPECT_EQ(r.at, (std::vector<Throttle::Clock::duration>{0ms, 1000ms}));
}

}  // namespace
}  // namespace tavry::reconcile
