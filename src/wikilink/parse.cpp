// Finding the wiki links and inline tags of a note.
#include "wikilink/internal/fragment.h"
#include "wikilink/internal/lines.h"
#include "wikilink/internal/link_span.h"
#include "wikilink/internal/masks.h"
#include "wikilink/internal/tags_in.h"
#include "wikilink/link.h"

namespace tavry::wikilink {
namespace {

using internal::LinkSpan;

constexpr size_t kNone = std::string_view::npos;

// The next "[[inner]]" at or after `from` whose inner text is one or more characters other than
// "[" and "]": the leftmost match of the wiki-link pattern. Returns the position of its first "["
// (kNone when there is none) and sets `inner_end` to the first "]" of its closing pair.
size_t NextWikiLink(std::string_view line, size_t from, size_t& inner_end) {
  for (size_t p = line.find("[[", from); p != kNone; p = line.find("[[", p + 1)) {
    size_t end = internal::WikiLinkEnd(line, p);
    if (end != kNone) {
      inner_end = end - 2;
      return p;
    }
  }
  return kNone;
}

// Finds the spans of one line after another into one list, reusing its buffers from line to line.
class SpanFinder {
 public:
  explicit SpanFinder(std::vector<LinkSpan>& out) : out_(out) {}

  void Scan(const internal::LineCursor& line) {
    size_t first = out_.size();
    AppendWikiLinks(line);
    size_t links_end = out_.size();
    tags_.Append(line, out_);
    if (first < links_end && links_end < out_.size() &&
        out_[links_end].rune_start < out_[links_end - 1].rune_start) {
      MergeLine(first, links_end);
    }
  }

 private:
  void AppendWikiLinks(const internal::LineCursor& cursor) {
    std::string_view line = cursor.text();
    if (line.find('[') == kNone) return;
    code_.Reset(line);
    internal::RuneCounter runes(line);
    size_t inner_end = 0;
    for (size_t open = NextWikiLink(line, 0, inner_end); open != kNone;
         open = NextWikiLink(line, inner_end + 2, inner_end)) {
      if (code_.Covers(open)) continue;  // code that shows a link is no link
      RuneOffset start{cursor.rune_start() + runes.At(open + 2)};
      RuneOffset end{cursor.rune_start() + runes.At(inner_end)};
      bool embed = open > 0 && line[open - 1] == '!';
      out_.push_back(LinkSpan{cursor.byte_start() + open + 2, cursor.byte_start() + inner_end,
                              start, end, false, embed});
    }
  }

  // The line's links [first, links_end) and its tags after them are each in offset order; merges
  // them in place, a link before a tag at the same offset. The links wait in `links_` while the
  // merged list is written from `first` on, which never overtakes the next unread tag.
  void MergeLine(size_t first, size_t links_end) {
    auto at = [&](size_t i) { return out_.begin() + static_cast<std::ptrdiff_t>(i); };
    links_.assign(at(first), at(links_end));
    size_t write = first;
    size_t tag = links_end;
    for (size_t link = 0; link < links_.size();) {
      if (tag < out_.size() && out_[tag].rune_start < links_[link].rune_start) {
        out_[write++] = out_[tag++];
      } else {
        out_[write++] = links_[link++];
      }
    }
  }

  std::vector<LinkSpan>& out_;
  internal::CodeSpanTest code_;
  internal::TagScanner tags_;
  std::vector<LinkSpan> links_;
};

std::vector<LinkSpan> FindSpans(std::string_view text) {
  std::vector<LinkSpan> spans;
  SpanFinder finder(spans);
  for (internal::LineCursor lines(text); lines.Next();) {
    if (!lines.fenced()) finder.Scan(lines);
  }
  return spans;
}

// A tag is the most common entry of a note and its fields repeat the tag, so each is written in
// place from the one view, its segment list allocated once at its final size.
void BuildTag(std::string_view tag, Link& link) {
  link.inner.assign(tag);
  link.name.assign(tag);
  link.segments.reserve(2);
  link.segments.emplace_back();
  link.segments.emplace_back(tag);
  link.tag = true;
}

void BuildWikiLink(std::string_view inner, bool embed, Link& link) {
  link.inner.assign(inner);
  link.segments = Segments(inner);
  if (!link.segments.empty()) {
    link.name = link.segments.back();
    link.fragment = internal::StrictFragment(link.segments.back());
  }
  link.embed = embed;
}

}  // namespace

std::vector<Link> Parse(std::string_view text) {
  std::vector<LinkSpan> spans = FindSpans(text);
  std::vector<Link> out;
  out.reserve(spans.size());
  for (const LinkSpan& span : spans) {
    Link& link = out.emplace_back();
    std::string_view inner = text.substr(span.start, span.end - span.start);
    if (span.tag) {
      BuildTag(inner, link);
    } else {
      BuildWikiLink(inner, span.embed, link);
    }
    link.inner_start = span.rune_start;
    link.inner_end = span.rune_end;
  }
  return out;
}

}  // namespace tavry::wikilink
