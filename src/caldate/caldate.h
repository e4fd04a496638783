// Moving a calendar date by days, weeks, months or years, with month ends clamped.
//
//   CivilTime jan31{.year = 2024, .month = 1, .day = 31, .hour = 10, .minute = 30};
//   Result<CivilTime> t = Shift(jan31, 1, 'm');   // 2024-02-29 10:30
//   Shift(jan31, -2, 'w');                        // 2024-01-17 10:30
//
// A CivilTime is a wall-clock reading in whatever time zone the caller works in. Shifting keeps the
// time of day and leaves the zone to the caller, who resolves the result to an instant in the same
// zone: across a daylight-saving change a shift by n days is therefore not n × 24 hours.
//
// Thread safety: pure functions.
#ifndef TAVRY_CALDATE_CALDATE_H_
#define TAVRY_CALDATE_CALDATE_H_

#include <cstdint>

#include "base/error.h"
#include "base/result.h"

namespace tavry::caldate {

// The years a CivilTime may hold; a shift whose result falls outside fails with ErrOutOfRange.
inline constexpr int64_t kMinYear = -999'999'999;
inline constexpr int64_t kMaxYear = 999'999'999;

// Proleptic Gregorian date and time of day. Months and days count from 1.
struct CivilTime {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

inline const base::Error ErrOutOfRange = base::Error::New("caldate: date out of range");
inline const base::Error ErrInvalidDate = base::Error::New("caldate: invalid date");

// `t` moved by `n` units (n may be negative or zero): 'd' calendar days, 'w' weeks of 7 days,
// 'm' months, 'y' years of 12 months. A month shift keeps the day of the month but clamps it to the
// new month's length (31 January + 1 month is the last day of February), so it never spills into
// the month after. The time of day is kept. Any other unit gives `t` unchanged, as does n = 0.
// Errors: ErrInvalidDate when t's year, month or day is out of range (for a known unit and n ≠ 0);
// ErrOutOfRange when the result would fall outside kMinYear..kMaxYear.
base::Result<CivilTime> Shift(const CivilTime& t, int64_t n, char unit);

// The number of days of `month` (1 to 12) in `year` by the Gregorian leap-year rule; 0 for a month
// outside 1..12.
int DaysIn(int64_t year, int month);

// Days since 1970-01-01 of a proleptic Gregorian date (negative before it). REQUIRES: the year
// within kMinYear..kMaxYear, so that the arithmetic cannot overflow.
int64_t DaysFromCivil(int64_t year, int month, int day);

// The date `days` after 1970-01-01, at midnight. REQUIRES: a day count within the years above.
CivilTime CivilFromDays(int64_t days);

}  // namespace tavry::caldate

#endif  // TAVRY_CALDATE_CALDATE_H_
