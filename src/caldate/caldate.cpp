/*
 * Shift checks the date, turns weeks into days and years into months, and passes the count to
 * ShiftDays or ShiftMonths. Day shifts go through a day number and back; month shifts count months
 * from January and clamp the day. Both write only year, month and day, so the time of day
 * survives.
 */
#include "caldate/caldate.h"

#include <algorithm>

namespace tavry::caldate {
namespace {

// Rounds down where C++ division truncates toward zero: FloorDiv(-1, 12) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool ValidDate(const CivilTime& t) {
  return t.year >= kMinYear && t.year <= kMaxYear && t.day >= 1 && t.day <= DaysIn(t.year, t.month);
}

base::Result<CivilTime> ShiftDays(CivilTime t, int64_t n) {
  static const int64_t kMinDays = DaysFromCivil(kMinYear, 1, 1);
  static const int64_t kMaxDays = DaysFromCivil(kMaxYear, 12, 31);
  int64_t days;
  if (__builtin_add_overflow(DaysFromCivil(t.year, t.month, t.day), n, &days) || days < kMinDays ||
      days > kMaxDays) {
    return ErrOutOfRange;
  }
  const CivilTime date = CivilFromDays(days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

base::Result<CivilTime> ShiftMonths(CivilTime t, int64_t n) {
  int64_t k;
  if (__builtin_add_overflow(int64_t{t.month - 1}, n, &k)) return ErrOutOfRange;
  const int64_t year_step = FloorDiv(k, 12);
  if (year_step > kMaxYear - t.year || year_step < kMinYear - t.year) return ErrOutOfRange;
  t.year += year_step;
  // January 2024 minus one month gives k = -1 and year_step = -1, so the month is -1 + 12 + 1 =
  // 12, in 2023.
  t.month = static_cast<int>(k - year_step * 12) + 1;
  // Must follow the year and month updates, since February's length depends on the new year.
  t.day = std::min(t.day, DaysIn(t.year, t.month));
  return t;
}

}  // namespace

// Counted in 400-year eras so that the arithmetic stays exact for every year in range.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years start in March here, which puts a leap day last; January and February belong to the year
  // before.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // The fraction gives the days before each month counted from March: 0, 31, 61 and so on.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromDays(int64_t z) {
  CivilTime out;
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections keep the last day of a cycle in its own year: doe 146096 gives 145999 / 365 =
  // 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (m <= 2);
  out.month = m;
  out.day = d;
  return out;
}

int DaysIn(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

base::Result<CivilTime> Shift(const CivilTime& t, int64_t n, char unit) {
  const bool known = unit == 'd' || unit == 'w' || unit == 'm' || unit == 'y';
  // Returns before validation, so even an invalid date comes back unchanged here.
  if (!known || n == 0) return t;
  if (!ValidDate(t)) return ErrInvalidDate;
  const int64_t factor = unit == 'w' ? 7 : unit == 'y' ? 12 : 1;
  int64_t scaled;
  if (__builtin_mul_overflow(n, factor, &scaled)) return ErrOutOfRange;
  return unit == 'd' || unit == 'w' ? ShiftDays(t, scaled) : ShiftMonths(t, scaled);
}

}  // namespace tavry::caldate
