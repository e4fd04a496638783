// Tasks: list items with a check box in a note's body, their inline attributes, and guarded edits
// of one task at a time. Every function maps text to text and touches no file.
//
//   std::vector<Task> all = Parse(body);                 // in line order; ordinal = index
//   Result<Edit> e = SetChecked(body, 0, all[0].text, true);
//   if (e.ok() && e->changed) body = e->text;            // every other line kept byte for byte
//
// A task line: optional blanks (spaces and tabs), optional ">" quote markers, a list marker ("-",
// "*", "+", or digits and "." or ")"), blanks, "[ ]", "[x]" or "[X]", blanks, then a non-blank
// text, as in "- [ ] Pay rent due:2024-01-31 every:month !high". Lines inside fenced code blocks
// are never tasks. Attributes are tokens of the text: "due:YYYY-MM-DD", "do:YYYY-MM-DD",
// "every:<n><d|w|m|y>" or "every:day|week|month|year", "!high", "!low", "status:<word>".
//
// Edits address a task by its ordinal (its index in Parse's list) and are guarded by the task text
// the caller last saw: they fail when the note changed under the caller.
//
// Thread safety: pure functions.
#ifndef TAVRY_TASKS_TASKS_H_
#define TAVRY_TASKS_TASKS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "tasks/task.h"

namespace tavry::tasks {

inline const base::Error ErrNoTask = base::Error::New("tasks: no task at that ordinal");
inline const base::Error ErrTaskChanged =
    base::Error::New("tasks: the task changed since it was read");
inline const base::Error ErrNotAttribute = base::Error::New("tasks: not a task attribute");
inline const base::Error ErrCannotCarry = base::Error::New("tasks: this task cannot be carried");

// The outcome of an edit: the new note text, and whether it differs from the old one (when it does
// not, `text` is the old text).
struct Edit {
  std::string text;
  bool changed = false;
};

// The outcome of Take: the note without the task's block, and the block.
struct Taken {
  std::string text;
  std::string block;
};

// Every task of `note` in line order, attributes read; empty when there is none. Lines are split at
// "\n"; one "\r" before it is part of the line ending (a note saved with CRLF), and the edits below
// keep each line's ending and give a line they add the ending of the task's line.
std::vector<Task> Parse(std::string_view note);

// Tasks completed from their compact form, the attributes read again from each text.
std::vector<Task> Restore(const std::vector<Stored>& stored);

// Checks (mark "x") or unchecks (mark " ") the task. Checking a task that has a recurrence and a
// due or do date also inserts, directly above it, an unchecked copy of its line whose dates moved
// on by the recurrence. Unchanged when the task already is in that state.
// Errors: ErrNoTask, ErrTaskChanged.
base::Result<Edit> SetChecked(std::string_view note, int64_t ordinal, std::string_view expected,
                              bool checked);

// Replaces the task's text by `text` with line breaks made spaces and white space trimmed; an
// empty result is written as "<br />". Trailing blanks after the old text go.
// Errors: ErrNoTask, ErrTaskChanged.
base::Result<Edit> SetText(std::string_view note, int64_t ordinal, std::string_view expected,
                           std::string_view text);

// Sets the attribute `key` ("due", "do", "every", "priority", "status") to `value`: the counted
// token of that key is replaced in place, or TokenText(key, value) is appended after a space. An
// empty value removes the token with one neighbouring space (the one after it, else the one
// before). Errors: ErrNotAttribute for another key or a value not valid for the key (checked
// first), ErrNoTask, ErrTaskChanged.
base::Result<Edit> SetAttr(std::string_view note, int64_t ordinal, std::string_view expected,
                           std::string_view key, std::string_view value);

// The token written into a task text: "every:day" (week, month, year) for a recurrence of count 1,
// else "every:" and the value; "!high" for priority "high" and "!low" for any other priority;
// otherwise the key, ":" and the value.
std::string TokenText(std::string_view key, std::string_view value);

// The open tasks that can be carried to another note, in line order: not checked, not in a quote,
// not inside the block of a task listed before. A task's block is its line and the following lines
// indented deeper than it (blank lines inside included, trailing ones not), dedented by the task
// line's indentation.
std::vector<Carry> Carryable(std::string_view note);

// Removes the task's block (as Carryable gives it) from the note, and one blank line after it when
// the block stood at the start or after a blank line. Errors: ErrNoTask, ErrTaskChanged (also when
// the block differs from `expected_block`), ErrCannotCarry for a task in a quote.
base::Result<Taken> Take(std::string_view note, int64_t ordinal, std::string_view expected,
                         std::string_view expected_block);

}  // namespace tavry::tasks

#endif  // TAVRY_TASKS_TASKS_H_
