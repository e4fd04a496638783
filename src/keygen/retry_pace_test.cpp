/*
 * Checks on made-up times, with no sleeping, when a RetryPace calls the next run due.
 */
#include "keygen/retry_pace.h"

#include <gtest/gtest.h>

namespace tavry::keygen {
namespace {

using std::chrono::seconds;

TEST(RetryPace, EachFruitlessRunDoublesTheWaitUpToItsMostAndAFruitfulOneEndsIt) {
  RetryPace pace(seconds(5), seconds(30));
  const RetryPace::Clock::time_point t0{seconds(1000)};
  EXPECT_TRUE(pace.Due(t0));
  RetryPace::Clock::time_point at = t0;
  // Doubling 20 would give 40, so the fourth wait is cut to 30 and the fifth stays there.
  for (int wait : {5, 10, 20, 30, 30}) {
    pace.Ran(false, at);
    EXPECT_FALSE(pace.Due(at + seconds(wait - 1))) << wait;
    at += seconds(wait);
    EXPECT_TRUE(pace.Due(at)) << wait;
  }
  pace.Ran(true, at);
  EXPECT_TRUE(pace.Due(at));
  // The fruitful run put the wait back to 5, not 30.
  pace.Ran(false, at);
  EXPECT_FALSE(pace.Due(at + seconds(4)));
  EXPECT_TRUE(pace.Due(at + seconds(5)));
}

}  // namespace
}  // namespace tavry::keygen
