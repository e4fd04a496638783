#include "telemetry/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/time_layout.h"
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

// Sets the process's zone for one test and puts the old one back.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

int64_t At(const char* rfc3339) { return base::ParseTime(base::kRFC3339, rfc3339).value(); }

TEST(ISOWeek, YearEdges) {
  Zone utc("UTC");
  struct {
    const char* at;
    const char* week;
  } cases[] = {
      {"2020-12-31T12:00:00Z", "2020-W53"},  // a leap year that began on a Wednesday
      {"2021-01-01T00:00:00Z", "2020-W53"},  // 1 January in week 53 of the year before
      {"2021-01-03T23:59:59Z", "2020-W53"},
      {"2021-01-04T00:00:00Z", "2021-W01"},
      {"2022-01-01T12:00:00Z", "2021-W52"},  // 1 January in week 52 of the year before
      {"2024-12-30T12:00:00Z", "2025-W01"},  // 31 December in week 1 of the next year
      {"2024-12-31T12:00:00Z", "2025-W01"},
      {"2004-12-31T12:00:00Z", "2004-W53"},  // a leap year that began on a Thursday
      {"2005-01-02T12:00:00Z", "2004-W53"},
      {"2026-12-31T12:00:00Z", "2026-W53"},  // a common year that began on a Thursday
      {"2027-01-01T12:00:00Z", "2026-W53"},
      {"2016-01-03T12:00:00Z", "2015-W53"},
      {"2026-12-20T12:00:00Z", "2026-W51"},
  };
  for (const auto& c : cases) EXPECT_EQ(ISOWeek(At(c.at)), c.week) << c.at;
}

TEST(ISOWeek, CountsInTheLocalZone) {
  Zone new_york("America/New_York");
  // Monday 03:00 in UTC is still Sunday evening in New York.
  EXPECT_EQ(ISOWeek(At("2021-01-04T03:00:00Z")), "2020-W53");
  EXPECT_EQ(LocalDay(At("2021-01-04T03:00:00Z")), "2021-01-03");
}

TEST(CleanVersion, MakesAnyTextAReportVersion) {
  struct {
    std::string in, want;
  } cases[] = {
      {"1.4 beta (2)", "1.4-beta-2-"},
      {"", "unknown"},
      {" 2.0", "-2.0"},
      {"v1.0+git_abc-1", "v1.0+git_abc-1"},
      {"1.0\xc3\xa9\xff!", "1.0-"},
      {std::string(100, '7'), std::string(64, '7')},
      {std::string(63, 'a') + "  b", std::string(63, 'a') + "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanVersion(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tavry::telemetry
