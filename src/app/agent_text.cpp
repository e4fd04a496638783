/*
 * Rewrites note bodies as plain text for the agent writes. Bodies are split into lines that are
 * views into the caller's string, headings are recognised line by line, and the changed text is
 * joined into a new string. Appending first asks whether the target section already holds the
 * lines, so repeating the same append changes nothing. Replacements and quotes share one search
 * that tells none, one and several matches apart, since an ambiguous match must be refused.
 */
#include "app/agent_text.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <optional>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::app {
namespace {

bool RegexSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// `text` is a view into the line it was read from and lives no longer than that.
struct Heading {
  int level = 0;
  std::string_view text;
};

// A line read as "^(#{1,6})\s+(.*?)\s*#*\s*$": the level and the text without closing marks.
std::optional<Heading> HeadingOf(std::string_view line) {
  size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  // One to six marks followed by a blank are required: "#tag", seven marks, and a line of marks
  // alone are not headings.
  if (level == 0 || level > 6 || level == line.size() || !RegexSpace(line[level])) {
    return std::nullopt;
  }
  // Blanks, closing marks and the blanks before them are taken off in that order: " NOTES ## "
  // becomes "NOTES ##", then "NOTES ", then "NOTES". A text ending in a mark loses it too: "## C#"
  // reads as "C".
  std::string_view text = line.substr(level);
  while (!text.empty() && RegexSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && RegexSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  while (!text.empty() && RegexSpace(text.back())) text.remove_suffix(1);
  return Heading{static_cast<int>(level), base::TrimSpace(text)};
}

// There is one line more than there are newlines: "a\n" gives "a" and "", and an empty body gives
// one empty line. So the result is never empty, and joining all of it restores the body exactly.
std::vector<std::string_view> Lines(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t nl = body.find('\n'); nl != std::string_view::npos; nl = body.find('\n', start)) {
    lines.push_back(body.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

std::string Join(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// The matching heading's line and the line that ends its section (the line count at the end).
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<std::string_view>& lines,
                                                     std::string_view heading) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<Heading> h = HeadingOf(lines[i]);
    // Only a level-1 heading on the very first line is passed over as the title. The same heading
    // further down can match.
    if (!h || (i == 0 && h->level == 1) || !base::EqualFold(h->text, heading)) continue;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      std::optional<Heading> next = HeadingOf(lines[j]);
      // A deeper heading stays inside: a "##" section runs past "###" and ends at the next "##" or
      // "#".
      if (next && next->level <= h->level) return std::pair{i, j};
    }
    return std::pair{i, lines.size()};
  }
  return std::nullopt;
}

// Occurrences of `needle` from `from` on, without overlap, counted up to two.
int CountUpToTwo(std::string_view hay, std::string_view needle, size_t* first) {
  const size_t at = hay.find(needle);
  if (at == std::string_view::npos) return 0;
  *first = at;
  // The second search starts behind the whole first match. Callers must keep an empty needle away,
  // as it would match everywhere.
  return hay.find(needle, at + needle.size()) == std::string_view::npos ? 1 : 2;
}

}  // namespace

std::string_view CutTrailingNewlines(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

base::Result<BodyChange> ApplyEdits(std::string_view body, const std::vector<Edit>& edits) {
  BodyChange change{std::string(body), {}};
  for (size_t n = 0; n < edits.size(); ++n) {
    const Edit& edit = edits[n];
    size_t at = 0;
    // Searched in the body as changed so far, so `at` is a byte offset that fits the replace
    // below.
    const int found = edit.old_text.empty() ? 0 : CountUpToTwo(change.body, edit.old_text, &at);
    if (found != 1) {
      return base::Error::Wrap(fmt::format("replacement {}: ", n + 1),
                               found == 0 ? ErrNotInNote : ErrInNoteTwice);
    }
    // Cleaned before it goes in, so a later edit has to quote the cleaned text, not the text as
    // given.
    auto [clean, counts] = SanitizeAgentText(edit.new_text);
    change.counts = change.counts.Add(counts);
    change.body.replace(at, edit.old_text.size(), clean);
  }
  return change;
}

base::Result<std::pair<int64_t, int64_t>> RunesOf(std::string_view body, std::string_view quote) {
  size_t at = 0;
  const int found = quote.empty() ? 0 : CountUpToTwo(body, quote, &at);
  if (found == 0) return ErrNotInNote;
  if (found == 2) return ErrInNoteTwice;
  // The search yields byte offsets, while the range counts code points. In "Zoë said", "sa" is at
  // byte 5, but "ë" takes two bytes, so the range starts at 4 and ends before 6.
  const auto start = static_cast<int64_t>(base::RuneCount(body.substr(0, at)));
  return std::pair{start, start + static_cast<int64_t>(base::RuneCount(quote))};
}

std::vector<std::string_view> SectionOf(std::string_view body, std::string_view heading) {
  std::vector<std::string_view> lines = Lines(body);
  if (heading.empty()) return lines;
  std::optional<std::pair<size_t, size_t>> found = FindSection(lines, heading);
  if (!found) return {};
  // The heading line itself is left out. A heading with nothing below it therefore gives an empty
  // section, just as an unknown heading does.
  return {lines.begin() + static_cast<ptrdiff_t>(found->first + 1),
          lines.begin() + static_cast<ptrdiff_t>(found->second)};
}

bool HoldsLines(const std::vector<std::string_view>& section, std::string_view text) {
  if (section.empty()) return false;
  absl::flat_hash_set<std::string_view> held;
  // Lines are compared trimmed and as a set, so indentation, order and repeats make no difference.
  for (std::string_view line : section) held.insert(base::TrimSpace(line));
  bool any = false;
  for (std::string_view line : Lines(text)) {
    line = base::TrimSpace(line);
    if (line.empty()) continue;
    if (!held.contains(line)) return false;
    any = true;
  }
  // A text of blank lines alone holds nothing, so it does not count as already there.
  return any;
}

std::string AppendUnder(std::string_view body, std::string_view heading, std::string_view text) {
  if (HoldsLines(SectionOf(body, heading), text)) return std::string(body);
  // Trailing newlines go before the split, so a section that reaches the last line is known to run
  // to the end of the body, and exactly one blank line separates the new text.
  const std::string_view trimmed = CutTrailingNewlines(body);
  if (heading.empty()) return fmt::format("{}\n\n{}\n", trimmed, text);
  const std::vector<std::string_view> lines = Lines(trimmed);
  std::optional<std::pair<size_t, size_t>> found = FindSection(lines, heading);
  if (!found) return fmt::format("{}\n\n## {}\n\n{}\n", trimmed, heading, text);
  if (found->second == lines.size()) return fmt::format("{}\n\n{}\n", trimmed, text);
  const std::string before = Join(lines, 0, found->second);
  return fmt::format("{}\n\n{}\n\n{}\n", CutTrailingNewlines(before), text,
                     Join(lines, found->second, lines.size()));
}

std::string Retitled(std::string_view body, std::string_view title) {
  const size_t nl = body.find('\n');
  // Without a newline `nl` is npos, and the whole body is the first line.
  const std::string_view first = body.substr(0, nl);
  if (first.starts_with("# ")) {
    const std::string_view rest = nl == std::string_view::npos ? "" : body.substr(nl + 1);
    return fmt::format("# {}\n{}", title, rest);
  }
  return fmt::format("# {}\n\n{}", title, body);
}

std::string WithRelatedLine(std::string_view body, std::string_view label, std::string_view link) {
  const std::string_view trimmed = CutTrailingNewlines(body);
  std::vector<std::string_view> lines = Lines(trimmed);
  const std::string_view last = lines.back();
  const std::string prefix = std::string(label) + ":";
  if (!base::TrimSpace(last).starts_with(prefix)) {
    return fmt::format("{}\n\n{}: {}\n", trimmed, label, link);
  }
  // The link is already listed, so the line stays as it is; only the newlines at the end are
  // brought down to one.
  if (last.find(link) != std::string_view::npos) return std::string(trimmed) + "\n";
  std::string_view kept = last;
  // A comma or blanks left at the end are dropped, so "[[A]], " grows to "[[A]], [[B]]" and not to
  // a doubled comma.
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == '\t')) {
    kept.remove_suffix(1);
  }
  const std::string grown = fmt::format("{}, {}", kept, link);
  // The line is a view of `grown`, which must stay alive until the join has copied it.
  lines.back() = grown;
  return Join(lines, 0, lines.size()) + "\n";
}

}  // namespace tavry::app
