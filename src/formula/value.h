// The value every formula yields, how it is written as text, and the calendar days behind dates.
//
//   Value price = Value::Number(12.5, "EUR");
//   String(price);                     // "12.5 EUR"
//   String(DateOf("2024-03-15"));      // "2024-03-15"; DateOf("2024-3-15") is the empty value
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_FORMULA_VALUE_H_
#define TAVRY_FORMULA_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tavry::formula {

enum class Kind : uint8_t { kEmpty = 0, kNumber = 1, kText = 2, kBool = 3, kDate = 4 };

// The unit of a duration: a zero byte followed by "dur", so no word a user writes can equal it.
inline const std::string kDurationUnit("\0dur", 4);
inline constexpr std::string_view kPercentUnit = "%";

struct Value {
  Kind kind = Kind::kEmpty;
  double num = 0;    // the number, a duration's seconds, or a date's days since 1970-01-01
  std::string unit;  // numbers only: "", "%", kDurationUnit or a unit word as written
  std::string text;
  bool truth = false;

  static Value Number(double n, std::string unit = {}) {
    Value v;
    v.kind = Kind::kNumber;
    v.num = n;
    v.unit = std::move(unit);
    return v;
  }
  static Value Text(std::string t) {
    Value v;
    v.kind = Kind::kText;
    v.text = std::move(t);
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.kind = Kind::kBool;
    v.truth = b;
    return v;
  }
  static Value Date(int64_t days) {
    Value v;
    v.kind = Kind::kDate;
    v.num = double(days);
    return v;
  }

  bool empty() const { return kind == Kind::kEmpty; }
  bool IsTrue() const { return kind == Kind::kBool && truth; }
  bool IsPlain() const { return kind == Kind::kNumber && unit.empty(); }
  bool IsPercent() const { return kind == Kind::kNumber && unit == kPercentUnit; }
  bool IsDuration() const { return kind == Kind::kNumber && unit == kDurationUnit; }

  friend bool operator==(const Value&, const Value&) = default;
};

// Dates lie within this many days of 1970-01-01 (about 270,000 years either way); date arithmetic
// that would leave the range is an error, so every date can be written as a calendar day.
inline constexpr int64_t kMaxDateDays = 100'000'000;

// A point in time together with the offset of its own zone, which decides its calendar day.
struct Moment {
  int64_t unix_ms = 0;
  int32_t utc_offset_s = 0;
};

// `unix_ms` with the local zone's offset at that time (the process's TZ).
Moment LocalMoment(int64_t unix_ms);

// Strictly "YYYY-MM-DD" of a day that exists in the calendar; anything else gives the empty value.
Value DateOf(std::string_view text);

// The calendar day of `t` in its own zone, as a date.
Value DayValue(Moment t);

// Days from 1970-01-01 to the proleptic Gregorian day, and back. REQUIRES for CivilDay:
// |days| <= kMaxDateDays.
int64_t DaysFromCivil(int64_t year, int month, int day);
struct CivilDay {
  int64_t year;
  int month;
  int day;
};
CivilDay CivilFromDays(int64_t days);

// The result text of a value: "" for empty, numbers with 4 decimals, percentages with 2 and "%",
// durations as hours, minutes and seconds, other units with 2 decimals, a blank and the unit,
// "true"/"false", dates as YYYY-MM-DD.
std::string String(const Value& v);

// `x` rounded half away from zero to `decimals` places and written without exponent below 1e15,
// in the %g form with 6 significant digits from 1e15 on; "NaN", "+Inf", "-Inf"; never "-0".
std::string FormatNumber(int decimals, double x);

// Whole seconds as "1 h 30 min", "1 h 1 s", "0 s", "-1 min 30 s"; hours are never carried into
// days. Non-finite seconds are written as FormatNumber writes them.
std::string FormatDuration(double seconds);

// `x` rounded half away from zero to `decimals` places; `x` unchanged where that scale leaves no
// fraction to round (so huge values never overflow on the way).
double RoundTo(double x, int decimals);

}  // namespace tavry::formula

#endif  // TAVRY_FORMULA_VALUE_H_
