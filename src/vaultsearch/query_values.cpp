// The values of the due, do, updated and graph operators, and the days they are tested against.
#include <ctime>

#include "base/trim_space.h"
#include "caldate/caldate.h"
#include "fmt/format.h"
#include "vaultsearch/internal/text.h"
#include "vaultsearch/query.h"

namespace tavry::vaultsearch {
namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kDayMs = 24 * kHourMs;

}  // namespace

// Trimming and lower-casing come first, so `Heute` and `3D` are read; ParseUpdated does neither
// and ignores `3D`.
std::optional<DueFilter> ParseDue(std::string_view value) {
  std::string v = internal::Lower(base::TrimSpace(value));
  if (v == "today" || v == "heute") return DueFilter{DueKind::kOnDay, 0, false};
  if (v == "tomorrow" || v == "morgen") return DueFilter{DueKind::kOnDay, 1, false};
  if (v == "overdue" || v == "überfällig" || v == "ueberfaellig")
    return DueFilter{DueKind::kOverdue, 0, false};
  std::string_view rest = v;
  // The "<" is optional: `3d` and `<3d` give the same filter.
  if (rest.starts_with("<")) rest.remove_prefix(1);
  // The shortest span is one digit and a unit.
  if (rest.size() < 2) return std::nullopt;
  char unit = rest.back();
  std::optional<int64_t> n = internal::ParseInt(rest.substr(0, rest.size() - 1), false);
  if (!n || *n <= 0 || (unit != 'd' && unit != 'w')) return std::nullopt;
  int64_t days = *n;
  // Weeks are stored as days, so `<2w` becomes 14. A count too large for that is refused, unlike
  // in ParseUpdated, which clamps.
  if (unit == 'w' && __builtin_mul_overflow(days, 7, &days)) return std::nullopt;
  return DueFilter{DueKind::kWithin, days, false};
}

std::optional<UpdatedFilter> ParseUpdated(std::string_view value) {
  UpdatedFilter f;
  if (value.starts_with("<")) {
    value.remove_prefix(1);
  } else if (value.starts_with(">")) {
    f.within = false;
    value.remove_prefix(1);
  }
  if (value.size() < 2) return std::nullopt;
  int64_t unit_ms;
  switch (value.back()) {
    case 'h':
      unit_ms = kHourMs;
      break;
    case 'd':
      unit_ms = kDayMs;
      break;
    case 'w':
      unit_ms = 7 * kDayMs;
      break;
    case 'm':
      // A month is a fixed 30 days, whatever the calendar says, so `3m` is 90 days.
      unit_ms = 30 * kDayMs;
      break;
    default:
      return std::nullopt;
  }
  std::optional<int64_t> n = internal::ParseInt(value.substr(0, value.size() - 1), false);
  if (!n || *n <= 0) return std::nullopt;
  // A span longer than the clock can hold keeps every note (or none, for longer ago).
  if (__builtin_mul_overflow(*n, unit_ms, &f.dur_ms)) f.dur_ms = INT64_MAX;
  return f;
}

std::vector<std::string> LinkTargets(std::string_view value) {
  value = base::TrimSpace(value);
  std::vector<std::string_view> pieces;
  // A comma separates targets if it follows a closed link or if there are no links at all. So
  // `[[A]],[[B|b]]` and `x,y` are lists, while `[[Big, Note]]` is one title with a comma in it.
  bool many =
      value.find("]],") != std::string_view::npos ||
      (value.find("[[") == std::string_view::npos && value.find(',') != std::string_view::npos);
  if (many) {
    size_t start = 0;
    for (size_t comma; (comma = value.find(',', start)) != std::string_view::npos;
         start = comma + 1) {
      pieces.push_back(value.substr(start, comma - start));
    }
    pieces.push_back(value.substr(start));
  } else {
    pieces.push_back(value);
  }
  std::vector<std::string> out;
  for (std::string_view p : pieces) {
    p = base::TrimSpace(p);
    if (p.starts_with("[[")) p.remove_prefix(2);
    if (p.ends_with("]]")) p.remove_suffix(2);
    // The alias after "|" and the heading after "#" are cut off, so `[[C#h]]` gives "C". With
    // neither present the whole piece stays. A piece with nothing left, as in `[[]]`, is dropped,
    // so the result can be empty.
    p = base::TrimSpace(p.substr(0, p.find_first_of("|#")));
    if (!p.empty()) out.emplace_back(p);
  }
  return out;
}

std::string LocalDay(int64_t now_ms, int64_t n) {
  // Division rounds toward zero, so a negative time with a remainder needs one second less: -1 ms
  // belongs to second -1, not to second 0.
  std::time_t secs = static_cast<std::time_t>(now_ms / 1000 - (now_ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&secs, &tm);
  // std::tm counts years from 1900 and months from 0.
  caldate::CivilTime t{
      .year = tm.tm_year + 1900, .month = tm.tm_mon + 1, .day = tm.tm_mday, .hour = 12};
  base::Result<caldate::CivilTime> moved = caldate::Shift(t, n, 'd');
  // When the shift itself fails there is no year to look at, so the sign of `n` picks the end of
  // the range.
  if (!moved.ok() || moved->year > 9999) return n < 0 && !moved.ok() ? "0001-01-01" : "9999-12-31";
  if (moved->year < 1) return "0001-01-01";
  return fmt::format("{:04}-{:02}-{:02}", moved->year, moved->month, moved->day);
}

DueWindow DueFilter::At(int64_t now_ms) const {
  // For an overdue filter `days` is 0, so both days are the same.
  return DueWindow{*this, LocalDay(now_ms, 0), LocalDay(now_ms, days)};
}

bool DueWindow::Admits(const tasks::Task& task) const {
  const std::string& date = f.planned ? task.do_ : task.due;
  // An empty string sorts before any date, so without this test tasks with no date would count as
  // overdue.
  if (task.checked || date.empty()) return false;
  // The comparisons are on bytes. They give date order because the days have a fixed width with
  // the year first, which LocalDay keeps up by clamping to four-digit years.
  switch (f.kind) {
    case DueKind::kOverdue:
      return date < today;
    case DueKind::kOnDay:
      return date == edge;
    case DueKind::kWithin:
      return date <= edge;
  }
  return false;
}

}  // namespace tavry::vaultsearch
