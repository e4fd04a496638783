/*
 * Tests one line at a time against the shapes of headings, list items and block marks by moving
 * byte indexes along it, copying nothing. Results are offsets or views into the caller's line, so
 * they last only as long as that text. MatchHeadingMarks gives the offset from which its caller
 * cuts the rest of the line for RawHeadingText; the other two matchers stand alone.
 */
#include "wikilink/internal/line_syntax.h"

namespace tavry::wikilink::internal {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-';
}

size_t SkipBlanks(std::string_view line, size_t i) {
  while (i < line.size() && IsBlank(line[i])) i++;
  return i;
}

}  // namespace

std::optional<HeadingMarks> MatchHeadingMarks(std::string_view line) {
  size_t i = line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  // A fourth space is left in place, so the count of "#" below is 0 and the line is refused.
  size_t spaces = 0;
  while (i < line.size() && line[i] == ' ' && spaces < 3) i++, spaces++;
  size_t marks = 0;
  while (i < line.size() && line[i] == '#') i++, marks++;
  if (marks < 1 || marks > 6) return std::nullopt;
  if (i < line.size() && !IsBlank(line[i])) return std::nullopt;
  return HeadingMarks{static_cast<int>(marks), SkipBlanks(line, i)};
}

std::string_view RawHeadingText(std::string_view rest) {
  size_t end = rest.find_last_not_of(" \t\r");
  rest = end == kNone ? "" : rest.substr(0, end + 1);
  // "Title ##" gives 6 with a blank before it, so the run is cut; "C#" gives 1 after a letter and
  // stays whole.
  size_t hashes = rest.find_last_not_of('#') + 1;  // 0 when all of it is "#"
  if (hashes < rest.size()) {
    if (hashes == 0) {
      rest = "";
    } else if (IsBlank(rest[hashes - 1])) {
      rest = rest.substr(0, hashes);
    }
  }
  end = rest.find_last_not_of(" \t");
  return end == kNone ? "" : rest.substr(0, end + 1);
}

std::optional<size_t> MatchListItem(std::string_view line) {
  size_t i = SkipBlanks(line, 0);
  if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+')) {
    i++;
  } else {
    size_t digits = i;
    while (i < line.size() && IsDigit(line[i])) i++;
    if (i == digits || i == line.size() || (line[i] != '.' && line[i] != ')')) return std::nullopt;
    i++;
  }
  if (i == line.size() || !IsBlank(line[i])) return std::nullopt;
  return SkipBlanks(line, i);
}

std::optional<BlockMark> MatchBlockMark(std::string_view line) {
  size_t end = line.find_last_not_of(" \t");
  if (end == kNone) return std::nullopt;
  end++;
  size_t id = end;
  while (id > 0 && IsIdChar(line[id - 1])) id--;
  // The id == 0 test must come before line[id - 1] is read.
  if (id == end || id == 0 || line[id - 1] != '^') return std::nullopt;
  size_t caret = id - 1;
  std::string_view name = line.substr(id, end - id);
  if (caret == 0) return BlockMark{0, name};
  if (!IsBlank(line[caret - 1])) return std::nullopt;
  // In "text ^ab" the caret is byte 5, so the mark starts at 4 with id "ab".
  return BlockMark{caret - 1, name};
}

}  // namespace tavry::wikilink::internal
