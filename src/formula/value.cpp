/*
 * Turns calendar text and instants into date values, and any value into its result text. Dates
 * travel as day counts: DateOf validates the text and DayValue shifts an instant by its offset,
 * then both store days in a Value, which String turns back into year, month and day. Numbers,
 * percentages and durations pass from String to FormatNumber or FormatDuration, and FormatNumber
 * rounds through RoundTo first. The functions share no mutable state.
 */
#include "formula/value.h"

#include <fmt/format.h>
#include <time.h>

#include <cmath>

#include "base/floats.h"

namespace tavry::formula {
namespace {

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Requires digits only, few enough for an int; DateOf checks both before calling.
int Digits(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// The civil-from-days and days-from-civil conversions count 400-year eras from 0000-03-01, so that
// the leap day falls at the end of each counted year.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // Months count from March as 0, so 2024-03-15 has day-of-year 14 and the function returns 19797.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDay CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // The corrections take out leap days before dividing by 365. The last one matters on an era's
  // final day: 146096 would otherwise give year 400 instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

Moment LocalMoment(int64_t unix_ms) {
  time_t secs = time_t(unix_ms / 1000);
  struct tm local {};
  localtime_r(&secs, &local);
  return {unix_ms, int32_t(local.tm_gmtoff)};
}

Value DateOf(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return {};
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsAsciiDigit(s[i])) return {};
  }
  const int year = Digits(s.substr(0, 4));
  const int month = Digits(s.substr(5, 2));
  const int day = Digits(s.substr(8, 2));
  // The month test must come first, since DaysInMonth indexes its table with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return {};
  return Value::Date(DaysFromCivil(year, month, day));
}

Value DayValue(Moment t) {
  // Floor division: a moment before 1970 belongs to the day that began before it.
  const int64_t local_s = t.unix_ms / 1000 - (t.unix_ms % 1000 < 0) + t.utc_offset_s;
  // The offset can move the time across midnight, so this floors again: -1 ms at offset 0 is
  // second -1 and day -1, but at offset 3600 it is second 3599 and day 0.
  return Value::Date(local_s / 86400 - (local_s % 86400 < 0));
}

double RoundTo(double x, int decimals) {
  const double p = std::pow(10.0, decimals);
  const double scaled = x * p;
  // From 2^52 on, a double has no fraction bits. The finite test also hands back NaN and
  // infinities unchanged.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p52) return x;
  return std::round(scaled) / p;
}

std::string FormatNumber(int decimals, double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  x = RoundTo(x, decimals);
  // Also catches negative zero, as from -0.00001 at 4 decimals.
  if (x == 0) return "0";
  if (std::fabs(x) >= 1e15) return fmt::format("{:.6g}", x);
  return base::FormatFloatF(x, -1);
}

std::string FormatDuration(double seconds) {
  if (!std::isfinite(seconds)) return FormatNumber(0, seconds);
  // Rounding before the split lets seconds carry: 59.6 becomes "1 min", not "60 s".
  const double s = std::round(std::fabs(seconds));
  const double h = std::floor(s / 3600);
  const double rest = s - h * 3600;
  const double m = std::floor(rest / 60);
  const double r = rest - m * 60;
  // Tests the rounded size too, so -0.4 gives "0 s" without a sign.
  std::string out = seconds < 0 && s > 0 ? "-" : "";
  auto part = [&out](double n, std::string_view unit) {
    // A lone "-" has length 1, so no blank follows the sign.
    if (out.size() > 1) out += ' ';
    out += base::FormatFloatF(n, 0);
    out += unit;
  };
  if (h > 0) part(h, " h");
  if (m > 0) part(m, " min");
  if (r > 0 || h + m == 0) part(r, " s");
  return out;
}

std::string String(const Value& v) {
  switch (v.kind) {
    case Kind::kEmpty:
      return "";
    case Kind::kNumber:
      if (v.unit.empty()) return FormatNumber(4, v.num);
      // Percentages are held as fractions: 0.125 is written "12.5%".
      if (v.unit == kPercentUnit) return FormatNumber(2, 100 * v.num) + "%";
      if (v.unit == kDurationUnit) return FormatDuration(v.num);
      return FormatNumber(2, v.num) + " " + v.unit;
    case Kind::kText:
      return v.text;
    case Kind::kBool:
      return v.truth ? "true" : "false";
    case Kind::kDate: {
      // The negated comparison also rejects NaN, which must not reach the integer cast.
      if (!(std::fabs(v.num) <= double(kMaxDateDays))) return "";
      const CivilDay d = CivilFromDays(int64_t(v.num));
      return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    }
  }
  return "";
}

}  // namespace tavry::formula
