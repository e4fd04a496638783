/*
 * These tests hold Shift to a table of worked dates, to its own single-day steps, and to the
 * limits of the year range and of int64_t. Errors are matched by kind, so an invalid input date
 * and an out-of-range result stay distinct. DaysIn is checked directly, including months that do
 * not exist.
 */
#include "caldate/caldate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tavry::caldate {
namespace {

using base::Result;

// The time fields are non-zero by default, so comparing whole CivilTime values also catches a
// shift that drops part of the time.
CivilTime At(int64_t y, int m, int d, int hh = 10, int mm = 30) {
  return CivilTime{
      .year = y, .month = m, .day = d, .hour = hh, .minute = mm, .second = 5, .nanosecond = 7};
}

TEST(Shift, ClampsMonthEndsAndKeepsTheTimeOfDay) {
  struct Case {
    CivilTime from;
    int64_t n;
    char unit;
    CivilTime want;
  };
  // Going 13 months back from January 2025 needs floor division: -13 gives a year step of -2 and
  // month -13 + 24 + 1 = 12, so December 2023. The last rows use n = 0 and unknown units; units
  // are case-sensitive, so 'D' changes nothing.
  const Case cases[] = {
      {At(2024, 1, 31), 1, 'm', At(2024, 2, 29)},
      {At(2023, 1, 31), 1, 'm', At(2023, 2, 28)},
      {At(2024, 1, 31), -1, 'm', At(2023, 12, 31)},
      {At(2024, 2, 29), 1, 'y', At(2025, 2, 28)},
      {At(2024, 2, 29), 4, 'y', At(2028, 2, 29)},
      {At(2024, 3, 31), -1, 'm', At(2024, 2, 29)},
      {At(2025, 1, 15), -13, 'm', At(2023, 12, 15)},
      {At(2024, 12, 15), 1, 'm', At(2025, 1, 15)},
      {At(2024, 1, 1), 2, 'w', At(2024, 1, 15)},
      {At(2024, 2, 28), 1, 'd', At(2024, 2, 29)},
      {At(2023, 2, 28), 1, 'd', At(2023, 3, 1)},
      {At(2024, 1, 1), -1, 'd', At(2023, 12, 31)},
      {At(2000, 2, 28), 366, 'd', At(2001, 2, 28)},
      {At(1900, 2, 28), 1, 'd', At(1900, 3, 1)},   // 1900 is not a leap year
      {At(2024, 3, 10), 1, 'd', At(2024, 3, 11)},  // a DST change is the caller's zone's business
      {At(-1, 12, 31), 1, 'd', At(0, 1, 1)},
      {At(0, 1, 1), -1, 'm', At(-1, 12, 1)},
      {At(2024, 5, 6), 0, 'm', At(2024, 5, 6)},
      {At(2024, 5, 6), 5, 'h', At(2024, 5, 6)},
      {At(2024, 5, 6), 5, 'D', At(2024, 5, 6)},
  };
  for (const Case& c : cases) {
    Result<CivilTime> got = Shift(c.from, c.n, c.unit);
    ASSERT_TRUE(got.ok()) << c.n << c.unit;
    EXPECT_EQ(*got, c.want) << c.from.year << "-" << c.from.month << "-" << c.from.day << " " << c.n
                            << c.unit;
  }
}

TEST(Shift, DayShiftsAgreeWithRepeatedSingleDays) {
  CivilTime t = At(1999, 11, 20);
  for (int i = 1; i <= 1200; i++) {
    // Stepping one day at a time gives an independent path to compare with one long shift, forward
    // and back. The 1200 days pass 29 February 2000, a leap day in a century year.
    t = *Shift(t, 1, 'd');
    EXPECT_EQ(*Shift(At(1999, 11, 20), i, 'd'), t) << i;
    EXPECT_EQ(*Shift(t, -i, 'd'), At(1999, 11, 20)) << i;
  }
}

TEST(Shift, HugeCountsFailInsteadOfOverflowing) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (char unit : {'d', 'w', 'm', 'y'}) {
    // max / 7 + 1 overflows when scaled to days for 'w', and max / 12 + 1 when scaled to months
    // for 'y'. 800 * kMaxYear fits under every unit, so it reaches the range checks instead.
    for (int64_t n : {max, min, max / 7 + 1, max / 12 + 1, 800 * kMaxYear}) {
      Result<CivilTime> got = Shift(At(2024, 1, 1), n, unit);
      ASSERT_FALSE(got.ok()) << n << unit;
      EXPECT_TRUE(Is(got.error(), ErrOutOfRange));
    }
  }
  EXPECT_EQ(Shift(At(kMaxYear, 12, 30), 1, 'd')->day, 31);
  EXPECT_FALSE(Shift(At(kMaxYear, 12, 31), 1, 'd').ok());
  EXPECT_FALSE(Shift(At(kMinYear, 1, 1), -1, 'm').ok());
  // The step equals kMinYear - kMaxYear exactly, the largest backward move the range check lets
  // through.
  EXPECT_EQ(Shift(At(kMaxYear, 1, 1), -2 * kMaxYear, 'y')->year, kMinYear);
}

TEST(Shift, RejectsInvalidDates) {
  // Months 0 and 13 fail through DaysIn, which gives 0 for them, so no day can be valid.
  for (CivilTime t : {At(2023, 2, 29), At(2024, 13, 1), At(2024, 0, 1), At(2024, 4, 31),
                      At(2024, 1, 0), At(kMaxYear + 1, 1, 1)}) {
    // The unit must be known and n non-zero, or Shift would return before looking at the date.
    Result<CivilTime> got = Shift(t, 1, 'd');
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(Is(got.error(), ErrInvalidDate));
  }
}

TEST(DaysIn, GregorianMonthLengths) {
  EXPECT_EQ(DaysIn(2024, 2), 29);
  EXPECT_EQ(DaysIn(2023, 2), 28);
  EXPECT_EQ(DaysIn(1900, 2), 28);
  EXPECT_EQ(DaysIn(2000, 2), 29);
  // The remainder of a negative multiple of 4 is still 0 in C++, so the leap rule holds for
  // negative years.
  EXPECT_EQ(DaysIn(-4, 2), 29);
  EXPECT_EQ(DaysIn(2024, 4), 30);
  EXPECT_EQ(DaysIn(2024, 12), 31);
  EXPECT_EQ(DaysIn(2024, 0), 0);
  EXPECT_EQ(DaysIn(2024, 13), 0);
}

}  // namespace
}  // namespace tavry::caldate
