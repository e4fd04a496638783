// Reading the inline attributes of a task's text ("due:2024-05-01", "every:2w", "!high" ...) and
// writing their tokens.
#ifndef TAVRY_TASKS_INTERNAL_ATTRS_H_
#define TAVRY_TASKS_INTERNAL_ATTRS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caldate/caldate.h"
#include "tasks/task.h"

namespace tavry::tasks::internal {

enum class Key { kDue, kDo, kEvery, kPriority, kStatus };

std::string_view KeyName(Key key);
std::optional<Key> KeyNamed(std::string_view name);

// One counted attribute token: its byte span within the task text, its key and value as read.
struct ByteSpan {
  size_t start = 0;
  size_t end = 0;
  Key key = Key::kDue;
  std::string value;
};

// A recurrence: count 1 to 999 and unit 'd', 'w', 'm' or 'y'.
struct Every {
  int count = 0;
  char unit = 'd';
};

// "day", "week", "month", "year", or 2 to 4 characters: a count without leading zero (an optional
// "+" first) and a unit letter. nullopt for anything else.
std::optional<Every> ParseEvery(std::string_view value);
std::string NormalForm(Every every);

// A date written YYYY-MM-DD that exists in the calendar, at midnight; nullopt otherwise.
std::optional<caldate::CivilTime> ParseDate(std::string_view value);
// YYYY-MM-DD, the year at least four digits.
std::string FormatDate(const caldate::CivilTime& t);

// The counted attributes of a task text in text order: tokens between blanks (space, tab, U+00A0)
// that do not start or end inside a code span, wiki link or Markdown link, and only the first of
// each key.
std::vector<ByteSpan> ParseAttrs(std::string_view text);

// The token written for `key` and `value` (see TokenText in tasks.h).
std::string WriteToken(std::string_view key, std::string_view value);

// True when `value` (non-empty) is one that WriteToken turns into a token read back with `key`.
bool ValidValue(Key key, std::string_view value);

// Fills the attribute fields of `task` from its text.
void ReadAttributes(Task& task);

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_ATTRS_H_
