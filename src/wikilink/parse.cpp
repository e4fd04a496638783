// Finding the wiki links and inline tags of a note.
#include <iterator>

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

// Scans one line after another into one list, reusing its buffers from line to line.
class LineScanner {
 public:
  explicit LineScanner(std::vector<Link>& out) : out_(out) {}

  void Scan(std::string_view line, RuneOffset offset) {
    size_t first = out_.size();
    if (line.find('[') != kNone) {
      internal::RuneCounter runes(line);
      size_t inner_end = 0;
      for (size_t open = NextWikiLink(line, 0, inner_end); open != kNone;
           open = NextWikiLink(line, inner_end + 2, inner_end)) {
        out_.push_back(WikiLink(line, open, inner_end, offset, runes));
      }
    }
    size_t links_end = out_.size();
    tags_.Append(line, offset, out_);
    if (first < links_end && links_end < out_.size() &&
        out_[links_end].inner_start < out_[links_end - 1].inner_start) {
      MergeLine(first, links_end);
    }
  }

 private:
  // The line's links [first, links_end) and its tags after them are each in offset order; merges
  // them in place, a link before a tag at the same offset. The links wait in `links_` while the
  // merged list is written from `first` on, which never overtakes the next unread tag.
  void MergeLine(size_t first, size_t links_end) {
    auto at = [&](size_t i) { return out_.begin() + static_cast<std::ptrdiff_t>(i); };
    links_.assign(std::make_move_iterator(at(first)), std::make_move_iterator(at(links_end)));
    size_t write = first;
    size_t tag = links_end;
    for (size_t link = 0; link < links_.size();) {
      if (tag < out_.size() && out_[tag].inner_start < links_[link].inner_start) {
        out_[write++] = std::move(out_[tag++]);
      } else {
        out_[write++] = std::move(links_[link++]);
      }
    }
  }

  std::vector<Link>& out_;
  internal::TagScanner tags_;
  std::vector<Link> links_;
};

}  // namespace

std::vector<Link> Parse(std::string_view text) {
  std::vector<Link> out;
  LineScanner scanner(out);
  for (internal::LineCursor lines(text); lines.Next();) {
    if (!lines.fenced()) scanner.Scan(lines.text(), RuneOffset{lines.rune_start()});
  }
  return out;
}

}  // namespace tavry::wikilink
