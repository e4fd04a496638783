/*
 * Formats and parses times by a layout that spells out a sample date, as Go's time package does.
 * NextChunk cuts a layout into chunks, each a literal followed by one element, and both directions
 * walk the same chunks: FormatTime writes them from a Civil, and Parser fills a Civil from the
 * text. ToCivil and the two day-count functions convert between milliseconds since 1970 and
 * calendar fields.
 */
#include "base/time_layout.h"

#include <ctime>

#include "base/quote.h"

namespace tavry::base {
namespace {

enum class Elem {
  kNone,
  kYear,
  kZeroMonth,
  kMonthName,
  kZeroDay,
  kDay,
  kHour,
  kZeroMinute,
  kZeroSecond,
  kFracFixed,
  kFracTrimmed,
  kZone
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One step of a layout: the literal text before the next element, the element and its spelling.
struct Chunk {
  // `prefix` points into the caller's layout, which must outlive the chunk.
  std::string_view prefix;
  Elem elem = Elem::kNone;
  std::string_view spelling;
  int digits = 0;  // fraction digits
};

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// The element starting at `i` of `layout`, or kNone.
Chunk ElementAt(std::string_view layout, size_t i) {
  struct Spelled {
    std::string_view text;
    Elem elem;
  };
  // The first match wins, so "2006" has to come before "2", or a year would be taken for a day
  // followed by "006".
  static constexpr Spelled kSpelled[] = {
      {"2006", Elem::kYear},     {"01", Elem::kZeroMonth}, {"Jan", Elem::kMonthName},
      {"02", Elem::kZeroDay},    {"15", Elem::kHour},      {"04", Elem::kZeroMinute},
      {"05", Elem::kZeroSecond}, {"Z07:00", Elem::kZone},  {"2", Elem::kDay},
  };
  std::string_view rest = layout.substr(i);
  for (const auto& s : kSpelled) {
    if (rest.starts_with(s.text)) return {{}, s.elem, s.text, 0};
  }
  // A point and a run of 0s or 9s is a fraction unless another digit follows: ".000" has three
  // digits, but in ".05" the point is literal and "05" is the seconds.
  if (rest.size() >= 2 && rest[0] == '.' && (rest[1] == '0' || rest[1] == '9')) {
    size_t j = 1;
    while (j < rest.size() && rest[j] == rest[1]) j++;
    if (!IsDigit(rest, j)) {
      return {{},
              rest[1] == '0' ? Elem::kFracFixed : Elem::kFracTrimmed,
              rest.substr(0, j),
              static_cast<int>(j - 1)};
    }
  }
  return {};
}

// Splits off the next chunk; `layout` keeps what follows its element.
Chunk NextChunk(std::string_view& layout) {
  // "2006-01" splits into the year with an empty prefix, then the month with the prefix "-".
  for (size_t i = 0; i < layout.size(); i++) {
    Chunk c = ElementAt(layout, i);
    if (c.elem != Elem::kNone) {
      c.prefix = layout.substr(0, i);
      layout.remove_prefix(i + c.spelling.size());
      return c;
    }
  }
  Chunk c{layout, Elem::kNone, {}, 0};
  layout = {};
  return c;
}

struct Civil {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
  int offset_seconds = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end; January and February belong to
  // the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The -399 makes the division round down for negative
  // years.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
  // for March to June.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count so that it starts at 1970: 1970-01-01 is day 135080 of era 4, and 4 * 146097
  // + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, Civil& c) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365, or the last day of a leap year would spill
  // into the next: day 1460 gives year 3, not 4.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
}

// C++ division rounds toward zero; this rounds down, as times before 1970 need: -1 by 1000 gives
// -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

Civil ToCivil(int64_t unix_ms, Zone zone) {
  Civil c;
  int64_t secs = FloorDiv(unix_ms, 1000);
  // Falls within 0 to 999 because the seconds were rounded down: -1 ms is second -1 plus 999 ms.
  c.millis = static_cast<int>(unix_ms - secs * 1000);
  if (zone == Zone::kLocal) {
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    // If the local time cannot be worked out, the offset stays 0 and the fields are those of UTC.
    if (localtime_r(&t, &tm) != nullptr) c.offset_seconds = static_cast<int>(tm.tm_gmtoff);
  }
  int64_t local = secs + c.offset_seconds;
  int64_t days = FloorDiv(local, 86400);
  int64_t in_day = local - days * 86400;
  CivilFromDays(days, c);
  c.hour = static_cast<int>(in_day / 3600);
  c.minute = static_cast<int>(in_day / 60 % 60);
  c.second = static_cast<int>(in_day % 60);
  return c;
}

// Longer numbers are not cut, and the sign is not counted in the width: -5 at width 4 becomes
// "-0005".
void AppendPadded(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// 5400 becomes "+01:30". An offset of 0 is written "Z" for local time as well, and odd seconds are
// dropped.
void AppendZone(std::string& out, int offset_seconds) {
  if (offset_seconds == 0) {
    out += 'Z';
    return;
  }
  out += offset_seconds < 0 ? '-' : '+';
  int mag = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  AppendPadded(out, mag / 3600, 2);
  out += ':';
  AppendPadded(out, mag / 60 % 60, 2);
}

void AppendFraction(std::string& out, const Chunk& c, int millis) {
  std::string digits;
  AppendPadded(digits, millis, 3);
  // Cuts or extends the three digits without rounding: 129 ms is "12" at two digits and "129000"
  // at six.
  digits.resize(static_cast<size_t>(c.digits), '0');
  if (c.elem == Elem::kFracTrimmed) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // A trimmed fraction of zero is left out together with its point.
    if (digits.empty()) return;
  }
  out += c.spelling[0];
  out += digits;
}

int DaysIn(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // `month` indexes the table and must be 1 to 12; Element has refused other values before Run
  // calls this.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Run hands each element to Element, which consumes `value` from the front. Fields the layout does
// not name keep Civil's defaults, 1970-01-01 00:00:00 with no offset.
class Parser {
 public:
  Parser(std::string_view layout, std::string_view text) : layout_(layout), text_(text) {}

  Result<int64_t> Run(Zone zone);

 private:
  Error CannotParse(std::string_view rest, std::string_view elem) const {
    return Error::New("parsing time " + Quote(text_) + " as " + Quote(layout_) + ": cannot parse " +
                      Quote(rest) + " as " + Quote(elem));
  }
  Error OutOfRange(std::string_view what) const {
    return Error::New("parsing time " + Quote(text_) + ": " + std::string(what) + " out of range");
  }
  // Matches the literal `prefix`; a run of blanks matches one or more blanks.
  bool SkipLiteral(std::string_view prefix, std::string_view& value) const;
  // One or two digits (exactly two when `fixed`).
  static bool Number(std::string_view& value, bool fixed, int& out);
  Result<void> Element(const Chunk& c, std::string_view& value);
  static bool Fraction(std::string_view& value, int max_digits, int& millis);

  std::string_view layout_, text_;
  Civil civil_;
  // Once the layout has named a zone, the offset in the text counts and the caller's `zone` does
  // not.
  bool has_zone_ = false;
  bool pending_fraction_ = false;  // the layout's own fraction follows the seconds
};

bool Parser::SkipLiteral(std::string_view prefix, std::string_view& value) const {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (value.empty() || value[0] != ' ') return false;
      while (!prefix.empty() && prefix[0] == ' ') prefix.remove_prefix(1);
      while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// Without `fixed`, a lone digit will do: "7:05" gives 7. On failure `value` is left as it was.
bool Parser::Number(std::string_view& value, bool fixed, int& out) {
  if (!IsDigit(value, 0)) return false;
  if (!IsDigit(value, 1)) {
    if (fixed) return false;
    out = value[0] - '0';
    value.remove_prefix(1);
    return true;
  }
  out = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  return true;
}

bool Parser::Fraction(std::string_view& value, int max_digits, int& millis) {
  size_t n = 1;
  while (IsDigit(value, n) && (max_digits < 0 || static_cast<int>(n) <= max_digits)) n++;
  if (n == 1) return false;
  int ms = 0;
  // Three digits are kept: ".5" gives 500 and ".123456" gives 123, with the rest consumed but
  // dropped.
  for (size_t i = 1; i < 4; i++) ms = ms * 10 + (i < n ? value[i] - '0' : 0);
  millis = ms;
  value.remove_prefix(n);
  return true;
}

Result<void> Parser::Element(const Chunk& c, std::string_view& value) {
  // Kept so that an error quotes the text from where this element began.
  std::string_view at = value;
  bool ok = true;
  switch (c.elem) {
    case Elem::kYear: {
      ok = value.size() >= 4 && IsDigit(value, 0) && IsDigit(value, 1) && IsDigit(value, 2) &&
           IsDigit(value, 3);
      if (ok) {
        civil_.year = std::stoi(std::string(value.substr(0, 4)));
        value.remove_prefix(4);
      }
      break;
    }
    case Elem::kZeroMonth:
      ok = Number(value, true, civil_.month);
      if (ok && (civil_.month < 1 || civil_.month > 12)) return OutOfRange("month");
      break;
    case Elem::kMonthName: {
      ok = false;
      for (int m = 0; m < 12 && !ok; m++) {
        std::string_view name = kMonths[m];
        // Setting bit 0x20 folds ASCII letter case, so "JAN" and "jan" match as well.
        ok = value.size() >= 3 &&
             std::equal(name.begin(), name.end(), value.begin(),
                        [](char a, char b) { return (a | 0x20) == (b | 0x20); });
        if (ok) civil_.month = m + 1;
      }
      if (ok) value.remove_prefix(3);
      break;
    }
    case Elem::kZeroDay:
    case Elem::kDay:
      ok = Number(value, c.elem == Elem::kZeroDay, civil_.day);
      break;
    case Elem::kHour:
      // An hour of one digit is accepted, although FormatTime writes two.
      ok = Number(value, false, civil_.hour);
      if (ok && civil_.hour > 23) return OutOfRange("hour");
      break;
    case Elem::kZeroMinute:
      ok = Number(value, true, civil_.minute);
      if (ok && civil_.minute > 59) return OutOfRange("minute");
      break;
    case Elem::kZeroSecond: {
      ok = Number(value, true, civil_.second);
      if (ok && civil_.second > 59) return OutOfRange("second");
      // A fraction after the seconds is read even when the layout names none.
      if (ok && value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigit(value, 1) &&
          !pending_fraction_) {
        Fraction(value, -1, civil_.millis);
      }
      break;
    }
    case Elem::kFracFixed:
      // Needs at least as many digits as the layout has; further ones stay in `value` for the next
      // step.
      ok = value.size() > static_cast<size_t>(c.digits) && (value[0] == '.' || value[0] == ',');
      for (int i = 1; ok && i <= c.digits; i++) ok = IsDigit(value, static_cast<size_t>(i));
      ok = ok && Fraction(value, c.digits, civil_.millis);
      break;
    case Elem::kFracTrimmed:
      // The fraction may be absent, since formatting leaves it out when it is zero.
      if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigit(value, 1)) {
        Fraction(value, -1, civil_.millis);
      }
      break;
    case Elem::kZone: {
      has_zone_ = true;
      if (!value.empty() && value[0] == 'Z') {
        value.remove_prefix(1);
        civil_.offset_seconds = 0;
        break;
      }
      ok = value.size() >= 6 && (value[0] == '+' || value[0] == '-') && value[3] == ':';
      int hh = 0, mm = 0;
      if (ok) {
        std::string_view h = value.substr(1, 2), m = value.substr(4, 2);
        ok = Number(h, true, hh) && Number(m, true, mm) && hh <= 24 && mm < 60;
      }
      if (ok) {
        // "-01:30" gives -(1 * 3600 + 30 * 60) = -5400.
        civil_.offset_seconds = (value[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
        value.remove_prefix(6);
      }
      break;
    }
    case Elem::kNone:
      break;
  }
  if (!ok) return CannotParse(at, c.spelling);
  return Ok();
}

Result<int64_t> Parser::Run(Zone zone) {
  std::string_view layout = layout_;
  std::string_view value = text_;
  while (true) {
    Chunk c = NextChunk(layout);
    if (!SkipLiteral(c.prefix, value)) return CannotParse(value, c.prefix);
    if (c.elem == Elem::kNone) break;
    // Looks one element ahead: with "05.000" the seconds would otherwise swallow ".123" themselves
    // and leave the fraction element nothing to match.
    Elem next = ElementAt(layout, 0).elem;
    pending_fraction_ = next == Elem::kFracFixed || next == Elem::kFracTrimmed;
    TAVRY_RETURN_IF_ERROR(Element(c, value));
  }
  if (!value.empty()) {
    return Error::New("parsing time " + Quote(text_) + ": extra text: " + Quote(value));
  }
  // Waits until the loop is done, as the month or year may follow the day in the text: 2024-02-29
  // passes, 2023-02-29 does not.
  if (civil_.day < 1 || civil_.day > DaysIn(civil_.year, civil_.month)) return OutOfRange("day");
  int64_t secs_of_day = civil_.hour * 3600 + civil_.minute * 60 + civil_.second;
  if (has_zone_ || zone == Zone::kUTC) {
    // Subtracting the offset turns the clock time shown into UTC: 02:00 at +02:00 is 00:00 UTC.
    int64_t secs = DaysFromCivil(civil_.year, civil_.month, civil_.day) * 86400 + secs_of_day -
                   civil_.offset_seconds;
    return secs * 1000 + civil_.millis;
  }
  struct tm tm {};
  tm.tm_year = static_cast<int>(civil_.year - 1900);
  tm.tm_mon = civil_.month - 1;
  tm.tm_mday = civil_.day;
  tm.tm_hour = civil_.hour;
  tm.tm_min = civil_.minute;
  tm.tm_sec = civil_.second;
  // A negative value has mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return static_cast<int64_t>(t) * 1000 + civil_.millis;
}

}  // namespace

std::string FormatTime(std::string_view layout, int64_t unix_ms, Zone zone) {
  Civil c = ToCivil(unix_ms, zone);
  std::string out;
  while (!layout.empty()) {
    Chunk chunk = NextChunk(layout);
    out += chunk.prefix;
    switch (chunk.elem) {
      case Elem::kYear:
        AppendPadded(out, c.year, 4);
        break;
      case Elem::kZeroMonth:
        AppendPadded(out, c.month, 2);
        break;
      case Elem::kMonthName:
        out += kMonths[c.month - 1];
        break;
      case Elem::kZeroDay:
        AppendPadded(out, c.day, 2);
        break;
      case Elem::kDay:
        AppendPadded(out, c.day, 1);
        break;
      case Elem::kHour:
        AppendPadded(out, c.hour, 2);
        break;
      case Elem::kZeroMinute:
        AppendPadded(out, c.minute, 2);
        break;
      case Elem::kZeroSecond:
        AppendPadded(out, c.second, 2);
        break;
      case Elem::kFracFixed:
      case Elem::kFracTrimmed:
        AppendFraction(out, chunk, c.millis);
        break;
      case Elem::kZone:
        AppendZone(out, c.offset_seconds);
        break;
      case Elem::kNone:
        break;
    }
  }
  return out;
}

Result<int64_t> ParseTime(std::string_view layout, std::string_view text, Zone zone) {
  // A Parser serves one text, because Run does not reset the fields and flags it fills.
  return Parser(layout, text).Run(zone);
}

}  // namespace tavry::base
