// Finding the wiki links and inline tags of a note.
#include <algorithm>

#include "wikilink/internal/lines.h"
#include "wikilink/internal/tags_in.h"
#include "wikilink/link.h"

namespace tavry::wikilink {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The next "[[inner]]" at or after `from` whose inner text is one or more characters other than
// "[" and "]": the leftmost match of the wiki-link pattern. Returns the position of its first "["
// (kNone when there is none) and sets `inner_end` to the first "]" of its closing pair.
size_t NextWikiLink(std::string_view line, size_t from, size_t& inner_end) {
  for (size_t p = line.find('[', from); p != kNone; p = line.find('[', p + 1)) {
    if (p + 1 >= line.size() || line[p + 1] != '[') continue;
    size_t q = line.find_first_of("[]", p + 2);
    if (q == kNone) return kNone;  // no bracket can close this or any later link
    if (q > p + 2 && line[q] == ']' && q + 1 < line.size() && line[q + 1] == ']') {
      inner_end = q;
      return p;
    }
  }
  return kNone;
}

Link WikiLink(std::string_view line, size_t open, size_t inner_end, RuneOffset offset,
              internal::RuneCounter& runes) {
  Link link;
  std::string_view inner = line.substr(open + 2, inner_end - open - 2);
  link.inner = std::string(inner);
  link.segments = Segments(inner);
  if (!link.segments.empty()) {
    link.name = link.segments.back();
    link.fragment = BaseAndFragment(link.segments.back()).second;
  }
  link.embed = open > 0 && line[open - 1] == '!';
  link.inner_start = offset + runes.At(open + 2);
  link.inner_end = offset + runes.At(inner_end);
  return link;
}

void AppendLineLinks(std::string_view line, RuneOffset offset, internal::TagScanner& tags,
                     std::vector<Link>& out) {
  size_t first = out.size();
  if (line.find('[') != kNone) {
    internal::RuneCounter runes(line);
    size_t inner_end = 0;
    for (size_t open = NextWikiLink(line, 0, inner_end); open != kNone;
         open = NextWikiLink(line, inner_end + 2, inner_end)) {
      out.push_back(WikiLink(line, open, inner_end, offset, runes));
    }
  }
  size_t links_end = out.size();
  tags.Append(line, offset, out);
  // The links and the tags are each in offset order already. A line holds few links, so each is
  // rotated into place among the tags after it, last link first; a link stays before a tag at the
  // same offset.
  auto at = [&](size_t i) { return out.begin() + static_cast<std::ptrdiff_t>(i); };
  for (size_t i = links_end; i-- > first;) {
    RuneOffset start = out[i].inner_start;
    auto after = std::partition_point(at(i + 1), out.end(),
                                      [&](const Link& l) { return l.inner_start <= start; });
    std::rotate(at(i), at(i + 1), after);
  }
}

}  // namespace

std::vector<Link> Parse(std::string_view text) {
  std::vector<Link> out;
  internal::TagScanner tags;
  for (internal::LineCursor lines(text); lines.Next();) {
    if (!lines.fenced()) AppendLineLinks(lines.text(), RuneOffset{lines.rune_start()}, tags, out);
  }
  return out;
}

}  // namespace tavry::wikilink
