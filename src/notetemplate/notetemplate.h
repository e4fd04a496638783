// Notes made from templates: tokens between double braces filled in with the date, the time, the
// new note's title, its folder and the user's name, and the place where the cursor should stand.
//
//   Context ctx{.now = now_ms, .title = "Standup", .lang = "de"};
//   Expansion e = Expand("# {{title}}\n{{date:dddd, D. MMMM}}\n{{cursor}}", ctx);
//   // e.text == "# Standup\nMontag, 3. März\n", e.cursor == 25
//
// A token that cannot be expanded (an unknown name, a rest where none is allowed, a format or shift
// that cannot be used) stays in the text exactly as written; nothing here reports an error.
// Dates and times are read in the process's local time zone (TZ).
//
// Thread safety: pure functions over fixed tables; safe from any number of threads.
#ifndef TAVRY_NOTETEMPLATE_NOTETEMPLATE_H_
#define TAVRY_NOTETEMPLATE_NOTETEMPLATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontmatter/block.h"

namespace tavry::notetemplate {

// The values tokens are filled from.
struct Context {
  std::optional<int64_t> now;   // Unix milliseconds; unset means the current time
  std::optional<int64_t> date;  // the day the note is for (a daily note's); unset means `now`
  std::string title;            // the new note's title
  std::string folder;           // last element of the note's folder; "" at the vault's top
  std::string me;               // the user's display name
  std::string lang;             // interface language; German names when it begins with "de"
};

struct Expansion {
  std::string text;
  int64_t cursor = -1;  // byte offset in `text` of the first cursor token, or -1
};

// `text` with its tokens filled in. Every cursor token is removed; the offset is the first one's.
Expansion Expand(std::string_view text, const Context& context);

// True when `text` holds a token that expands, or a bare cursor token.
bool HasToken(std::string_view text);

// `unix_ms` in local time written by `format`: YYYY, GGGG, MMMM, dddd, MMM, ddd, YY, MM, DD, WW,
// HH, mm, M, D (tried in that order at each position); text in square brackets is copied without
// them; every other byte is copied.
std::string Format(int64_t unix_ms, std::string_view format, std::string_view lang);

// The title of a note made from `tmpl`: `title` trimmed when not empty; else the template's title
// (a board's title, or the heading text of its first line) expanded, when it holds a token; else
// "".
std::string TitleFor(std::string_view tmpl, std::string_view title, const Context& context);

// A new note: the heading "# title", then the template's body (its own title line dropped, or
// after a blank line when it has none) expanded, ending in a line feed; the cursor counts from the
// note's first byte.
Expansion NewNote(std::string_view tmpl, std::string_view title, const Context& context);

// The template's body without its title line and leading line breaks, expanded, for insertion
// into an open note.
Expansion Insertion(std::string_view tmpl, const Context& context);

// The template's front matter for a new note with `title`: without "id", tokens filled in; entries
// whose values are filled are written in canonical form. The result is present and keeps the
// block's spacing.
frontmatter::Block Props(const frontmatter::Block& block, std::string_view title,
                         const Context& context);

}  // namespace tavry::notetemplate

#endif  // TAVRY_NOTETEMPLATE_NOTETEMPLATE_H_
