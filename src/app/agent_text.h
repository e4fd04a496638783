// The text forms of the agent writes: exact replacements, a quote found in a body, appending
// under a heading without writing lines twice, a new title line and a line of related links.
//
//   auto edited = ApplyEdits(body, {{"old", "new"}});        // each old text exactly once
//   AppendUnder("# Plan\n\n## Tasks\n- a\n", "tasks", "- b");  // "- b" after "- a"
//
// Thread safety: pure functions.
#ifndef TAVRY_APP_AGENT_TEXT_H_
#define TAVRY_APP_AGENT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent.h"
#include "base/result.h"

namespace tavry::app {

// A body an agent write makes, with what the cleaner removed from the texts it brought.
struct BodyChange {
  std::string body;
  Sanitized counts;
};

// The text without its trailing newlines.
std::string_view CutTrailingNewlines(std::string_view s);

// The replacements in order, each on the body the ones before left, each new text cleaned.
// "replacement %d: " wrapping ErrNotInNote (an empty old text included) or ErrInNoteTwice.
base::Result<BodyChange> ApplyEdits(std::string_view body, const std::vector<Edit>& edits);

// The code-point range of the one occurrence of `quote`; ErrNotInNote, ErrInNoteTwice.
base::Result<std::pair<int64_t, int64_t>> RunesOf(std::string_view body, std::string_view quote);

// The lines of the section under the first heading whose text matches `heading` (simple case
// folding; a level-1 heading on the first line is the title, never a section), up to the next
// heading of its level or higher; every line for an empty heading; none when no heading matches.
std::vector<std::string_view> SectionOf(std::string_view body, std::string_view heading);

// Every non-blank line of `text`, trimmed, is a line of the section (at least one such line).
bool HoldsLines(const std::vector<std::string_view>& section, std::string_view text);

// `text` at the end of the section under `heading` (at the end for an empty heading, under a new
// level-2 heading at the end when none matches); the body unchanged when it holds the lines.
std::string AppendUnder(std::string_view body, std::string_view heading, std::string_view text);

// The body with "# title" as its first line, replacing a "# " line there.
std::string Retitled(std::string_view body, std::string_view title);

// The body with `link` on a last line "label: ...", added after a comma when that line exists.
std::string WithRelatedLine(std::string_view body, std::string_view label, std::string_view link);

}  // namespace tavry::app

#endif  // TAVRY_APP_AGENT_TEXT_H_
