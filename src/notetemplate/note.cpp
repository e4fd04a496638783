/*
 * Builds the title, the full text or the insertable body of a note from a template. SplitTitle
 * separates a first-line heading from the rest, and TitleFor, NewNote and Insertion each take the
 * half they need before calling Expand. Splitting comes before expanding, so a value that is
 * filled in cannot change what counts as the heading.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "base/trim_space.h"
#include "canvas/board_text.h"
#include "notetemplate/internal/patterns.h"
#include "notetemplate/notetemplate.h"

namespace tavry::notetemplate {
namespace {

struct TitleSplit {
  std::string_view heading;  // the first line's heading text, trimmed
  std::string_view body;     // the text after the first line, or the whole text without a title
  bool found = false;
};

TitleSplit SplitTitle(std::string_view text) {
  const size_t lf = text.find('\n');
  // Carriage returns must go before the match: "# \r" would otherwise pass as a heading whose text
  // is "\r".
  std::string_view line = text.substr(0, lf);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  re2::StringPiece heading;
  if (!RE2::FullMatch(line, internal::GetPatterns().title, &heading)) return {{}, text, false};
  return {base::TrimSpace(heading), lf == std::string_view::npos ? "" : text.substr(lf + 1), true};
}

std::string ExpandedLine(std::string_view text, const Context& context) {
  std::string line = Expand(text, context).text;
  // A value from the context may hold line feeds, but a title has to stay on one line.
  std::replace(line.begin(), line.end(), '\n', ' ');
  return std::string(base::TrimSpace(line));
}

}  // namespace

std::string TitleFor(std::string_view tmpl, std::string_view title, const Context& context) {
  if (std::string_view given = base::TrimSpace(title); !given.empty()) return std::string(given);
  if (canvas::IsWhiteboard(tmpl)) {
    const std::string board_title = canvas::ExtractTitle(tmpl);
    // A fixed title in the template is not passed on; the caller gets "" instead.
    if (!HasToken(board_title)) return "";
    return std::string(base::TrimSpace(Expand(board_title, context).text));
  }
  const TitleSplit split = SplitTitle(tmpl);
  return split.found && HasToken(split.heading) ? ExpandedLine(split.heading, context) : "";
}

Expansion NewNote(std::string_view tmpl, std::string_view title, const Context& context) {
  Context filled = context;
  // Makes "{{title}}" in the body agree with the heading.
  filled.title = std::string(title);
  std::string head = "# " + filled.title + "\n";
  const TitleSplit split = SplitTitle(tmpl);
  if (!split.found) head += '\n';
  Expansion body = Expand(split.body, filled);
  Expansion note{head + body.text, -1};
  if (!note.text.ends_with('\n')) note.text += '\n';
  // The body's offset moves by the heading's length: for title "T" and "Hello {{cursor}}" that is
  // 6 + 5 = 11. The check keeps -1 from turning into a valid-looking offset.
  if (body.cursor >= 0) note.cursor = body.cursor + static_cast<int64_t>(head.size());
  return note;
}

Expansion Insertion(std::string_view tmpl, const Context& context) {
  std::string_view body = SplitTitle(tmpl).body;
  // A body of nothing but line breaks makes the search return npos, which min() cuts to the body's
  // size.
  body.remove_prefix(std::min(body.find_first_not_of("\r\n"), body.size()));
  return Expand(body, context);
}

}  // namespace tavry::notetemplate
