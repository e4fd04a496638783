// Listing block ids and matching a "^id" fragment against them.
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "wikilink/heading.h"
#include "wikilink/internal/line_syntax.h"
#include "wikilink/internal/lines.h"

namespace tavry::wikilink {
namespace {

// Where a block's content begins in its first line: after a list marker (and a task box), or
// after leading blanks and quote marks.
size_t ContentStart(std::string_view line) {
  if (std::optional<size_t> item = internal::MatchListItem(line)) {
    std::string_view rest = line.substr(*item);
    bool box = rest.starts_with("[ ] ") || rest.starts_with("[x] ") || rest.starts_with("[X] ");
    return *item + (box ? 4 : 0);
  }
  size_t start = line.find_first_not_of(" \t>");
  return start == std::string_view::npos ? line.size() : start;
}

struct LineStart {
  std::string_view text;
  RuneOffset offset;
};

}  // namespace

std::vector<Block> Blocks(std::string_view text) {
  std::vector<Block> out;
  // The first line of the paragraph or list item the current line belongs to: a paragraph runs up
  // to the blank line, heading or fence above it, a list item up to its own marker line.
  LineStart block_start;
  bool previous_stops = true;
  for (internal::LineCursor lines(text); lines.Next();) {
    std::string_view line = lines.content();
    RuneOffset offset{lines.rune_start()};
    bool heading = internal::MatchHeadingMarks(line).has_value();
    if (previous_stops || internal::MatchListItem(line)) block_start = {line, offset};
    previous_stops = lines.fenced() || heading || base::TrimSpace(line).empty();
    if (lines.fenced() || heading) continue;
    std::optional<internal::BlockMark> mark = internal::MatchBlockMark(line);
    if (!mark) continue;
    std::string_view content = line.substr(0, mark->start);
    size_t content_end = content.find_last_not_of(" \t");
    content_end = content_end == std::string_view::npos ? 0 : content_end + 1;
    Block b;
    b.id = std::string(mark->id);
    b.start = block_start.offset +
              internal::CountRunes(block_start.text.substr(0, ContentStart(block_start.text)));
    b.end = offset + internal::CountRunes(content.substr(0, content_end));
    b.marker = offset + internal::CountRunes(content);
    out.push_back(std::move(b));
  }
  return out;
}

std::pair<int64_t, bool> MatchBlock(const std::vector<Block>& blocks, std::string_view fragment) {
  if (fragment.size() < 2 || fragment[0] != '^') return {-1, false};
  std::string_view id = fragment.substr(1);
  for (size_t i = 0; i < blocks.size(); i++) {
    if (base::EqualFold(blocks[i].id, id)) return {static_cast<int64_t>(i), true};
  }
  return {-1, false};
}

}  // namespace tavry::wikilink
