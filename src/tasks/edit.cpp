// Guarded edits of one task: its box, its text, one attribute.
#include <optional>
#include <vector>

#include "base/trim_space.h"
#include "tasks/internal/attrs.h"
#include "tasks/internal/guard.h"
#include "tasks/internal/recur.h"
#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

using internal::Site;

Edit Unchanged(std::string_view note) { return Edit{std::string(note), false}; }

// The line without its ending: a CR before the newline is outside the view too, so rebuilding the
// line can't lose it.
std::string_view LineOf(std::string_view note, const Site& site) {
  return note.substr(site.line_begin, site.line_end - site.line_begin);
}

// Line breaks ("\r\n", "\n", "\r") become spaces, then white space is trimmed.
std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Skipping the CR of a CRLF pair makes the pair one space: "new\r\ntext" becomes "new text",
    // not two spaces.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
    out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
  }
  return std::string(base::TrimSpace(out));
}

// The task text after setting or removing the counted attribute of `key`.
std::string WithAttr(std::string_view text, internal::Key key, std::string_view value) {
  // ParseAttrs yields at most one span per key, the first valid one outside protected text, so
  // later duplicates are left alone.
  std::optional<internal::ByteSpan> span;
  for (internal::ByteSpan& s : internal::ParseAttrs(text)) {
    if (s.key == key) span = std::move(s);
  }
  const std::string_view name = internal::KeyName(key);
  if (value.empty()) {
    if (!span) return std::string(text);
    size_t start = span->start;
    size_t end = span->end;
    // One neighbouring space goes with the token, the following one first, so "a due:2024-01-01 b"
    // becomes "a b". Tabs are kept.
    if (end < text.size() && text[end] == ' ') {
      end++;
    } else if (start > 0 && text[start - 1] == ' ') {
      start--;
    }
    return std::string(text.substr(0, start)).append(text.substr(end));
  }
  // An existing token is replaced where it stands; a new one goes to the end of the text.
  const std::string token = internal::WriteToken(name, value);
  if (span) {
    return std::string(text.substr(0, span->start)).append(token).append(text.substr(span->end));
  }
  if (text.empty()) return token;
  return std::string(text).append(" ").append(token);
}

}  // namespace

// Changes the box byte and, when a recurring task gets checked, puts its next occurrence on a new
// line above.
base::Result<Edit> SetChecked(std::string_view note, int64_t ordinal, std::string_view expected,
                              bool checked) {
  TAVRY_ASSIGN_OR_RETURN(const Site site, internal::FindTask(note, ordinal, expected));
  // Leaving here when the state already matches keeps "[X]" as written and stops a second check
  // from adding another occurrence.
  if (site.checked == checked) return Unchanged(note);
  const std::string_view old_line = LineOf(note, site);
  std::string line(old_line);
  line[site.box] = checked ? 'x' : ' ';
  if (checked) {
    if (std::optional<std::string> next = internal::NextOccurrence(site.text)) {
      // The next occurrence goes above, unchecked, with the task's indentation, quote markers, list
      // marker and spacing.
      std::string above(old_line.substr(0, site.box));
      above.push_back(' ');
      above.append(old_line.substr(site.box + 1, site.text_start - site.box - 1));
      above.append(*next);
      // The new line ends the way the task's own line does. Blanks after the old text stay on the
      // checked line and aren't copied.
      line = above.append(site.crlf ? "\r\n" : "\n").append(line);
    }
  }
  return Edit{internal::ReplaceLine(note, site, line), true};
}

// Replaces everything from the start of the text to the end of the line, so trailing blanks go as
// well.
base::Result<Edit> SetText(std::string_view note, int64_t ordinal, std::string_view expected,
                           std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(const Site site, internal::FindTask(note, ordinal, expected));
  const std::string cleaned = CleanText(text);
  if (cleaned == site.text) return Unchanged(note);
  std::string line(LineOf(note, site).substr(0, site.text_start));
  // An emptied text becomes the placeholder, which keeps the line a task.
  line.append(cleaned.empty() ? internal::kEmptyText : std::string_view(cleaned));
  return Edit{internal::ReplaceLine(note, site, line), true};
}

base::Result<Edit> SetAttr(std::string_view note, int64_t ordinal, std::string_view expected,
                           std::string_view key, std::string_view value) {
  // Key and value are judged before the task is looked up, so a bad value gives ErrNotAttribute
  // even with a stale ordinal. An empty value means removal and skips the value check.
  const std::optional<internal::Key> k = internal::KeyNamed(key);
  if (!k || (!value.empty() && !internal::ValidValue(*k, value))) return ErrNotAttribute;
  TAVRY_ASSIGN_OR_RETURN(const Site site, internal::FindTask(note, ordinal, expected));
  const std::string text = WithAttr(site.text, *k, value);
  // Comparing whole texts also catches equal spellings: setting "1d" over "every:day" writes the
  // same token.
  if (text == site.text) return Unchanged(note);
  const std::string_view old_line = LineOf(note, site);
  std::string line(old_line.substr(0, site.text_start));
  line.append(text.empty() ? internal::kEmptyText : std::string_view(text));
  // What follows the text, such as trailing blanks, is kept here, unlike in SetText.
  line.append(old_line.substr(site.text_end));
  return Edit{internal::ReplaceLine(note, site, line), true};
}

}  // namespace tavry::tasks
