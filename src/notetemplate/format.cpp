/*
 * Turns an instant into wall-clock fields and writes those fields by a format string. Format
 * chains the two steps: LocalCivil does the time zone work, and FormatCivil scans the format,
 * sending each token it recognises to FormatToken. Day counts from caldate, with day 0 at
 * 1970-01-01, are the common ground for weekdays and ISO weeks. Names come from one of two fixed
 * tables chosen by language.
 */
#include <fmt/format.h>

#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "caldate/caldate.h"
#include "notetemplate/internal/civil.h"
#include "notetemplate/notetemplate.h"

namespace tavry::notetemplate {
namespace {

using caldate::CivilTime;

// The arrays are indexed by `month - 1` and by Weekday(), so the order of the entries matters.
struct Names {
  std::array<std::string_view, 12> months;
  std::array<std::string_view, 12> short_months;
  std::array<std::string_view, 7> weekdays;  // Sunday first
  std::array<std::string_view, 7> short_weekdays;
};

constexpr Names kEnglish = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
};

// The abbreviations bring their own full stop where they have one, so "ddd D MMM" gives "So. 12
// Okt." without any in the format.
constexpr Names kGerman = {
    {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember"},
    {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.",
     "Dez."},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."},
};

// Longer tokens come first so that "MMMM" is never read as "MM" twice.
constexpr std::array<std::string_view, 14> kTokens = {
    "YYYY", "GGGG", "MMMM", "dddd", "MMM", "ddd", "YY", "MM", "DD", "WW", "HH", "mm", "M", "D"};

// For a positive `b` the result lies in 0 to b - 1 even when `a` is negative, where plain % would
// give a negative index: day -5 gives (-1 % 7 + 7) % 7 = 6, a Saturday.
int64_t FloorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// Sunday = 0.
int Weekday(int64_t days) { return static_cast<int>(FloorMod(days + 4, 7)); }

// `year` can differ from the calendar year of the date around New Year.
struct IsoWeek {
  int64_t year;
  int64_t week;
};

// The ISO 8601 week is the one of its Thursday: that day's year is the week's year, and its day
// of the year tells the week number.
IsoWeek IsoWeekOf(const CivilTime& t) {
  const int64_t days = caldate::DaysFromCivil(t.year, t.month, t.day);
  // Renumbers the days so that Monday is 0 and Sunday is 6, which puts Thursday at 3.
  const int monday_based = (Weekday(days) + 6) % 7;
  const int64_t thursday = days - monday_based + 3;
  const int64_t year = caldate::CivilFromDays(thursday).year;
  // 2021-01-01 is a Friday, so its Thursday is 2020-12-31, 365 days after 1 January 2020: 365 / 7
  // + 1 = 53, week 53 of 2020.
  return {year, (thursday - caldate::DaysFromCivil(year, 1, 1)) / 7 + 1};
}

// `token` must be an entry of kTokens. The last branch takes whatever the others did not match as
// "D", so a token added to the table needs a branch of its own here. `t.month` must be 1 to 12, as
// it indexes the name tables.
void FormatToken(std::string_view token, const CivilTime& t, const Names& names, std::string& out) {
  const int weekday = Weekday(caldate::DaysFromCivil(t.year, t.month, t.day));
  if (token == "YYYY") {
    fmt::format_to(std::back_inserter(out), "{}", t.year);
  } else if (token == "GGGG") {
    fmt::format_to(std::back_inserter(out), "{}", IsoWeekOf(t).year);
  } else if (token == "MMMM") {
    out += names.months[t.month - 1];
  } else if (token == "dddd") {
    out += names.weekdays[weekday];
  } else if (token == "MMM") {
    out += names.short_months[t.month - 1];
  } else if (token == "ddd") {
    out += names.short_weekdays[weekday];
  } else if (token == "YY") {
    fmt::format_to(std::back_inserter(out), "{:02}", t.year % 100);
  } else if (token == "MM") {
    fmt::format_to(std::back_inserter(out), "{:02}", t.month);
  } else if (token == "DD") {
    fmt::format_to(std::back_inserter(out), "{:02}", t.day);
  } else if (token == "WW") {
    fmt::format_to(std::back_inserter(out), "{:02}", IsoWeekOf(t).week);
  } else if (token == "HH") {
    fmt::format_to(std::back_inserter(out), "{:02}", t.hour);
  } else if (token == "mm") {
    fmt::format_to(std::back_inserter(out), "{:02}", t.minute);
  } else if (token == "M") {
    fmt::format_to(std::back_inserter(out), "{}", t.month);
  } else {
    fmt::format_to(std::back_inserter(out), "{}", t.day);
  }
}

}  // namespace

namespace internal {

CivilTime LocalCivil(int64_t unix_ms) {
  // Rounds down rather than towards zero, so -1 ms belongs to second -1, not to second 0.
  const int64_t secs = unix_ms / 1000 - (unix_ms % 1000 < 0);
  const time_t t = static_cast<time_t>(secs);
  struct tm local;
  if (localtime_r(&t, &local) != nullptr) {
    return {.year = int64_t{local.tm_year} + 1900,
            .month = local.tm_mon + 1,
            .day = local.tm_mday,
            .hour = local.tm_hour,
            .minute = local.tm_min,
            .second = local.tm_sec};
  }
  // Subtracting the remainder first makes the division exact for times before 1970 as well: second
  // -1 gives day -1 and 86399 seconds into it, which is 23:59:59 on 31 December 1969.
  CivilTime c = caldate::CivilFromDays((secs - FloorMod(secs, 86400)) / 86400);
  const int64_t of_day = FloorMod(secs, 86400);
  c.hour = static_cast<int>(of_day / 3600);
  c.minute = static_cast<int>(of_day / 60 % 60);
  c.second = static_cast<int>(of_day % 60);
  return c;
}

std::string FormatCivil(const CivilTime& t, std::string_view format, std::string_view lang) {
  const Names& names = lang.substr(0, 2) == "de" ? kGerman : kEnglish;
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] == '[') {
      // The first "]" closes the bracket, so "[[x]]" gives "[x" and then a copied "]". A "[" that
      // is never closed falls through and is copied like any other byte, and the text after it is
      // still formatted.
      const size_t close = format.find(']', i + 1);
      if (close != std::string_view::npos) {
        out += format.substr(i + 1, close - i - 1);
        i = close + 1;
        continue;
      }
    }
    const std::string_view rest = format.substr(i);
    bool matched = false;
    for (std::string_view token : kTokens) {
      // The first hit wins, and the scan goes on behind it: "DDD" is read as "DD" and then "D",
      // which gives "033" on the 3rd.
      if (rest.starts_with(token)) {
        FormatToken(token, t, names, out);
        i += token.size();
        matched = true;
        break;
      }
    }
    // Copies a single byte. The tokens are all ASCII, so a multi-byte UTF-8 character passes
    // through whole, one byte per round.
    if (!matched) out += format[i++];
  }
  return out;
}

}  // namespace internal

std::string Format(int64_t unix_ms, std::string_view format, std::string_view lang) {
  return internal::FormatCivil(internal::LocalCivil(unix_ms), format, lang);
}

}  // namespace tavry::notetemplate
