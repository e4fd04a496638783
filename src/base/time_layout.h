// The time layouts the formats and messages use, written and read the way the notes' peers do.
// A layout is a reference time spelled out: each element below stands for its part of the time and
// every other character stands for itself.
//
//   2006  four-digit year        01  two-digit month        Jan  month abbreviation
//   02    two-digit day          2   day without padding    15   two-digit hour (0-23)
//   04    two-digit minute       05  two-digit second
//   .000  exactly n digits of fraction;  .999  up to n digits, trailing zeros and a lone point left
//   out Z07:00  "Z" for UTC, else the offset as +hh:mm or -hh:mm
//
//   FormatTime(kDateOnly, ms, Zone::kLocal)            // "2024-03-09"
//   ParseTime(kRFC3339, "2024-03-09T10:00:00.5Z")     // 1709978400500
//
// Times are milliseconds since the Unix epoch; fractions finer than a millisecond are cut off when
// reading. Local time is the process's time zone (TZ), through localtime_r and mktime.
#ifndef TAVRY_BASE_TIME_LAYOUT_H_
#define TAVRY_BASE_TIME_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::base {

inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kShortDate = "Jan 2, 2006";
inline constexpr std::string_view kLogPrefix = "2006/01/02 15:04:05";

// Which clock a time is shown in, or read in when the text names no offset.
enum class Zone { kUTC, kLocal };

std::string FormatTime(std::string_view layout, int64_t unix_ms, Zone zone = Zone::kUTC);

// Reads `text` by `layout`. A text that does not fit fails with the text
//   parsing time "<text>" as "<layout>": cannot parse "<rest>" as "<element>"
// a field out of range with `parsing time "<text>": month out of range` (day, hour, minute,
// second alike), and text left over with `parsing time "<text>": extra text: "<rest>"`.
// After seconds a fraction is accepted even when the layout has none.
Result<int64_t> ParseTime(std::string_view layout, std::string_view text, Zone zone = Zone::kUTC);

}  // namespace tavry::base

#endif  // TAVRY_BASE_TIME_LAYOUT_H_
