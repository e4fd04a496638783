/*
 * Replaces the double-brace tokens of a text with their values and records where the first cursor
 * token stood. ForEachToken walks the matches from left to right and hands them to a visitor:
 * Expand builds its output there, while HasToken only asks whether something would be replaced.
 * Both go through IsCursor and ExpandOne, where nullopt means that the token is copied as written.
 * Values go straight to the output and are not scanned again, so braces inside a title stay as
 * they are.
 */
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "caldate/caldate.h"
#include "notetemplate/internal/civil.h"
#include "notetemplate/internal/patterns.h"
#include "notetemplate/notetemplate.h"

namespace tavry::notetemplate {
namespace {

using caldate::CivilTime;
using internal::GetPatterns;

// The format a rest names: "" gives `fallback`, ":" and at least one byte gives what follows the
// colon; anything else is no format.
std::optional<std::string_view> FormatOfRest(std::string_view rest, std::string_view fallback) {
  if (rest.empty()) return fallback;
  if (rest.size() >= 2 && rest[0] == ':') return rest.substr(1);
  return std::nullopt;
}

// Takes the shift off the end first and reads what is left as the format: ":YYYY-MM-DD-1w" moves
// the date back one week and leaves ":YYYY-MM-DD".
std::optional<std::string> ExpandDate(std::string_view rest, CivilTime date,
                                      const Context& context) {
  re2::StringPiece sign, digits, unit;
  if (RE2::PartialMatch(rest, GetPatterns().shift, &sign, &digits, &unit)) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // More digits than an int64_t can hold set `ec`, and the token then stays as written.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (sign == "-") n = -n;  // from_chars gave a non-negative n, so this cannot overflow
    base::Result<CivilTime> shifted = caldate::Shift(date, n, unit[0]);
    if (!shifted.ok()) return std::nullopt;
    date = *shifted;
    // `sign` points into the bytes of `rest`, so the pointer difference is the length of the part
    // before the shift.
    rest = rest.substr(0, sign.data() - rest.data());
  }
  const std::optional<std::string_view> format = FormatOfRest(rest, "YYYY-MM-DD");
  if (!format) return std::nullopt;
  return internal::FormatCivil(date, *format, context.lang);
}

std::optional<std::string> ExpandTime(std::string_view rest, const CivilTime& now,
                                      const Context& context) {
  // Without this check the shift would be taken for format text, and ":HH-1d" would print
  // something like "09-1d".
  if (RE2::PartialMatch(rest, GetPatterns().shift)) return std::nullopt;
  const std::optional<std::string_view> format = FormatOfRest(rest, "HH:mm");
  if (!format) return std::nullopt;
  return internal::FormatCivil(now, *format, context.lang);
}

// One token's text, or nullopt when it stays as written.
std::optional<std::string> ExpandOne(std::string_view name, std::string_view rest,
                                     const CivilTime& date, const CivilTime& now,
                                     const Context& context) {
  if (name == "date") return ExpandDate(rest, date, context);
  if (name == "time") return ExpandTime(rest, now, context);
  if (!rest.empty()) return std::nullopt;
  if (name == "title") return context.title;
  if (name == "folder") return context.folder;
  if (name == "me") return context.me;
  return std::nullopt;
}

bool IsCursor(std::string_view name, std::string_view rest) {
  return name == "cursor" && rest.empty();
}

// Calls visit(whole, name, rest) for each token match, left to right, and returns the text after
// the last one.
template <typename Visit>
std::string_view ForEachToken(std::string_view text, Visit visit) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[3];
  size_t pos = 0;
  while (pos < text.size() &&
         GetPatterns().token.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 3)) {
    // The groups are views into `text`, so this difference is the match's offset. For "{{{date}}}"
    // the match starts at 1, and the outer braces are copied as plain text.
    const size_t start = groups[0].data() - text.data();
    visit(text.substr(pos, start - pos), std::string_view(groups[0]), std::string_view(groups[1]),
          std::string_view(groups[2]));
    pos = start + groups[0].size();
  }
  return text.substr(pos);
}

}  // namespace

Expansion Expand(std::string_view text, const Context& context) {
  const int64_t now_ms = context.now.value_or(base::NowUnixMillis());
  const CivilTime now = internal::LocalCivil(now_ms);
  // Only date tokens follow `context.date`; time tokens read `now` even when a date is set.
  const CivilTime date = context.date ? internal::LocalCivil(*context.date) : now;
  Expansion out;
  const std::string_view tail =
      ForEachToken(text, [&](std::string_view before, std::string_view whole, std::string_view name,
                             std::string_view rest) {
        out.text += before;
        if (IsCursor(name, rest)) {
          // Measured in the output, after earlier tokens were filled in. Later cursor tokens are
          // dropped too but leave the offset alone.
          if (out.cursor < 0) out.cursor = static_cast<int64_t>(out.text.size());
          return;
        }
        const std::optional<std::string> value = ExpandOne(name, rest, date, now, context);
        out.text += value ? std::string_view(*value) : whole;
      });
  out.text += tail;
  return out;
}

bool HasToken(std::string_view text) {
  const CivilTime any;
  const Context empty;
  bool found = false;
  ForEachToken(
      text, [&](std::string_view, std::string_view, std::string_view name, std::string_view rest) {
        // Whether a value exists is what counts, not its content: "{{title}}" yields an empty
        // string here and is still a token.
        found = found || IsCursor(name, rest) || ExpandOne(name, rest, any, any, empty).has_value();
      });
  return found;
}

}  // namespace tavry::notetemplate
