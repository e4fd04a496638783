// The clock the telemetry stores read and the calendar texts they keep: ISO weeks for usage
// reports and local dates for the days the program was seen.
//
//   ISOWeek(ms)    // "2026-W51"; 1 January 2027 gives "2026-W53"
//   LocalDay(ms)   // "2026-12-20"
//
// Both read the time in the process's local time zone (TZ).
//
// Thread safety: pure functions.
#ifndef TAVRY_TELEMETRY_CALENDAR_H_
#define TAVRY_TELEMETRY_CALENDAR_H_

#include <cstdint>
#include <functional>
#include <string>

namespace tavry::telemetry {

// Milliseconds since 1970-01-01 UTC; the stores take one so that tests can move time.
using Clock = std::function<int64_t()>;

// The system clock.
int64_t SystemNow();

// The ISO 8601 week-numbering year and week of the time, as "%04d-W%02d".
std::string ISOWeek(int64_t unix_ms);

// The local date of the time, "2006-01-02".
std::string LocalDay(int64_t unix_ms);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_CALENDAR_H_
