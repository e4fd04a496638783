// The values the task functions of "tasks/tasks.h" read from and hand back for a note's tasks.
//
//   Task t = Parse("- [ ] Pay rent due:2024-01-31 every:month")[0];
//   t.due;          // "2024-01-31"
//   t.attrs[0].key; // "due", t.attrs[0].start.value == 9
#ifndef TAVRY_TASKS_TASK_H_
#define TAVRY_TASKS_TASK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_offset.h"

namespace tavry::tasks {

enum class Priority : int { kLow = -1, kNone = 0, kHigh = 1 };

// Where one recognised attribute token stands in a task's text.
struct Attr {
  // The token's first position and the position after it, in UTF-16 code units of the text (the
  // unit of the front end's editor: a code point from U+10000 counts 2, an invalid byte 1).
  base::Utf16Offset start;
  base::Utf16Offset end;
  std::string key;    // "due", "do", "every", "priority" or "status"
  std::string value;  // as read; "every" in normal form ("1w"), "priority" "high" or "low"

  friend bool operator==(const Attr&, const Attr&) = default;
};

// One task of a note.
struct Task {
  size_t line = 0;    // index of the task's line, from 0, lines separated by "\n"
  size_t indent = 0;  // width of the leading blanks (space 1, tab 2) divided by 2
  bool checked = false;
  std::string text;  // after the box, trailing blanks removed; "" for the placeholder "<br />"
  std::string due;   // the first valid attribute of each key, or ""
  std::string do_;
  std::string every;  // normal form: count and unit letter, "2w"
  Priority priority = Priority::kNone;
  std::string status;
  std::vector<Attr> attrs;  // every counted attribute token, in text order

  friend bool operator==(const Task&, const Task&) = default;
};

// The compact form a note-record cache keeps: the attributes are read again from the text.
struct Stored {
  size_t line = 0;
  size_t indent = 0;
  bool checked = false;
  std::string text;

  friend bool operator==(const Stored&, const Stored&) = default;
};

// An open task that can be carried to another note.
struct Carry {
  size_t ordinal = 0;  // index among all tasks of the note, in line order
  std::string text;
  std::string block;  // the task's line with its sub-lines, dedented, joined by "\n"

  friend bool operator==(const Carry&, const Carry&) = default;
};

}  // namespace tavry::tasks

#endif  // TAVRY_TASKS_TASK_H_
