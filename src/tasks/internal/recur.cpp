/*
 * Rewrites a recurring task's text in two passes over its counted attributes: one finds the
 * recurrence, the next replaces the dates.
 */
#include "tasks/internal/recur.h"

#include <vector>

#include "caldate/caldate.h"
#include "tasks/internal/attrs.h"

namespace tavry::tasks::internal {

std::optional<std::string> NextOccurrence(std::string_view text) {
  const std::vector<ByteSpan> spans = ParseAttrs(text);
  std::optional<Every> every;
  bool dated = false;
  // Finishes before any date is moved, as the recurrence may stand after the dates.
  for (const ByteSpan& span : spans) {
    if (span.key == Key::kEvery) every = ParseEvery(span.value);
    dated = dated || span.key == Key::kDue || span.key == Key::kDo;
  }
  if (!every || !dated) return std::nullopt;
  std::string out;
  size_t copied = 0;
  for (const ByteSpan& span : spans) {
    if (span.key != Key::kDue && span.key != Key::kDo) continue;
    // The dereference needs ParseAttrs to count a date token only when ParseDate accepts its
    // value.
    base::Result<caldate::CivilTime> moved =
        caldate::Shift(*ParseDate(span.value), every->count, every->unit);
    if (!moved.ok()) return std::nullopt;  // past year 999,999,999: no next occurrence
    out.append(text.substr(copied, span.start - copied));
    out.append(KeyName(span.key));
    out.push_back(':');
    out.append(FormatDate(*moved));
    // For "Pay due:2024-01-31 every:month" this is 18, and the tail keeps "every:month" as
    // written.
    copied = span.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tavry::tasks::internal
