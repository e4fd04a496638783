#include "telemetry/calendar.h"

#include <fmt/format.h>

#include <ctime>

#include "base/clock.h"
#include "base/time_layout.h"

namespace tavry::telemetry {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Weeks in an ISO year: 53 when it begins on a Thursday, or on a Wednesday in a leap year; that is
// when 31 December falls on a Thursday, or on a Friday in a leap year.
int WeeksIn(int year) {
  // Day of the week of 31 December (0 = Sunday), by Gauss's rule for 1 January of the next year.
  int y = year;
  int dec31 = (y + y / 4 - y / 100 + y / 400) % 7;
  return dec31 == 4 || (IsLeap(year) && dec31 == 5) ? 53 : 52;
}

}  // namespace

int64_t SystemNow() { return base::NowUnixMillis(); }

std::string ISOWeek(int64_t unix_ms) {
  std::time_t secs = static_cast<std::time_t>(unix_ms / 1000 - (unix_ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&secs, &tm);
  int year = tm.tm_year + 1900;
  int iso_weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;  // Monday 1 .. Sunday 7
  int week = (tm.tm_yday + 1 - iso_weekday + 10) / 7;
  if (week < 1) {
    --year;
    week = WeeksIn(year);
  } else if (week > WeeksIn(year)) {
    ++year;
    week = 1;
  }
  return fmt::format("{:04d}-W{:02d}", year, week);
}

std::string LocalDay(int64_t unix_ms) {
  return base::FormatTime(base::kDateOnly, unix_ms, base::Zone::kLocal);
}

}  // namespace tavry::telemetry
