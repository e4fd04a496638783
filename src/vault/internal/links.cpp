#include <algorithm>
#include <cstring>

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "vault/internal/link_index.h"
#include "wikilink/internal/lines.h"
#include "wikilink/internal/link_span.h"
#include "wikilink/internal/masks.h"
#include "wikilink/internal/tags_in.h"
#include "wikilink/link.h"

namespace tavry::vault::internal {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<bool> FenceMask(const std::vector<std::string_view>& lines) {
  std::vector<bool> mask(lines.size(), false);
  base::FenceState fence;
  for (size_t i = 0; i < lines.size(); i++) mask[i] = fence.Step(lines[i]);
  return mask;
}

std::string NoteTitle(std::string_view text) {
  if (canvas::IsWhiteboard(text)) return canvas::ExtractTitle(text);
  // The first line, without its line ending, as "#", blanks and the title: an optional byte-order
  // mark and blanks may come first. Read by hand, since every note passes here.
  std::string_view line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  auto blanks_from = [&](size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i;
  };
  size_t hash = blanks_from(0);
  if (hash == line.size() || line[hash] != '#') return "";
  size_t title = blanks_from(hash + 1);
  if (title == hash + 1) return "";
  // Invalid bytes stand in the title as U+FFFD, as elsewhere.
  std::string_view rest = line.substr(title);
  if (base::ValidUTF8(rest)) return std::string(base::TrimSpace(rest));
  return std::string(base::TrimSpace(base::ToValidUTF8(rest)));
}

std::string IndexableText(std::string_view text) {
  if (canvas::IsWhiteboard(text)) return canvas::IndexText(text);
  return std::string(text);
}

namespace {

using wikilink::internal::CodeSpanTest;

// The wiki links of one line: "[[", one or more characters that are not brackets, "]]", unless the
// "[[" stands in a code span. A plain scan rather than a pattern, since every line of every note
// passes here while the index builds.
template <typename Visit>
void EachWikiLink(std::string_view line, CodeSpanTest& code, Visit visit) {
  size_t i = line.find("[[");
  if (i != std::string_view::npos) code.Reset(line);
  while (i != std::string_view::npos) {
    size_t j = i + 2;
    while (j < line.size() && line[j] != '[' && line[j] != ']') j++;
    if (j > i + 2 && j + 1 < line.size() && line[j] == ']' && line[j + 1] == ']') {
      if (!code.Covers(i)) visit(line.substr(i + 2, j - i - 2), i > 0 && line[i - 1] == '!');
      i = line.find("[[", j + 2);
    } else {
      i = line.find("[[", i + 1);
    }
  }
}

// The inline tags of one line after another, with the buffers kept from line to line.
class LineTags {
 public:
  // Calls `visit` with each tag of the line, when `wanted` answers true for one of them read
  // without the masks: most lines with a "#" hold no tag that names a note.
  template <typename Visit>
  void Each(std::string_view line, const std::function<bool(std::string_view)>& wanted,
            Visit visit) {
    if (!wikilink::internal::TagScanner::AnyUnmasked(line, wanted)) return;
    spans_.clear();
    wikilink::internal::LineCursor cursor(line);
    cursor.Next();
    scanner_.Append(cursor, spans_);
    for (const auto& span : spans_) visit(line.substr(span.start, span.end - span.start));
  }

 private:
  wikilink::internal::TagScanner scanner_;
  std::vector<wikilink::internal::LinkSpan> spans_;
};

// The lines of a text that can hold a wiki link or a tag ("[[" or "#"), or open or close fenced
// code ("`" or "~" after blanks only); the lines between them are passed over, and a line's number
// is counted only when asked for, since every line of every note passes here while the index
// builds and most hold nothing.
class CandidateLines {
 public:
  explicit CandidateLines(std::string_view text)
      : text_(text),
        links_(text, "[["),
        hashes_(text, "#"),
        ticks_{base::ForwardFinder(text, "`")},
        tildes_{base::ForwardFinder(text, "~")} {}

  // Moves to the next such line; false after the last one.
  bool Next() {
    if (start_ > text_.size()) return false;
    size_t at = std::min(
        {links_.Find(start_), hashes_.Find(start_), FenceMark(ticks_), FenceMark(tildes_)});
    if (at == kNone) return false;
    begin_ = LineStart(at);
    size_t end = std::min(text_.find('\n', begin_), text_.size());
    line_ = text_.substr(begin_, end - begin_);
    links_here_ = links_.Find(begin_) < end;
    hashes_here_ = hashes_.Find(begin_) < end;
    start_ = end + 1;
    return true;
  }

  std::string_view line() const { return line_; }
  bool links_here() const { return links_here_; }    // the line holds "[["
  bool hashes_here() const { return hashes_here_; }  // the line holds "#"

  // The line's number, counted on from the last line asked about.
  int64_t number() {
    const char* p = text_.data() + counted_;
    const char* end = text_.data() + begin_;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
      p++;
      lines_before_++;
    }
    counted_ = begin_;
    return lines_before_;
  }

 private:
  static constexpr size_t kNone = std::string_view::npos;

  // The first byte of the line holding `at`, at or after start_.
  size_t LineStart(size_t at) const {
    const void* nl = memrchr(text_.data() + start_, '\n', at - start_);
    return nl == nullptr ? start_
                         : static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
  }

  // The marks of one fence character that only blanks precede on their line, found at positions
  // that never decrease; the last answer is kept while it holds, so that marks inside lines are
  // passed over once.
  struct FenceMarks {
    base::ForwardFinder marks;
    size_t asked = 0;
    size_t found = kNone;
    bool known = false;
  };

  size_t FenceMark(FenceMarks& f) const {
    if (f.known && f.asked <= start_ && start_ <= f.found) return f.found;
    f.known = true;
    f.asked = start_;
    for (size_t at = f.marks.Find(start_); at != kNone; at = f.marks.Find(at + 1)) {
      size_t before = at;
      while (before > start_ && (text_[before - 1] == ' ' || text_[before - 1] == '\t')) before--;
      if (before == start_ || text_[before - 1] == '\n') return f.found = at;
    }
    return f.found = kNone;
  }

  std::string_view text_;
  base::ForwardFinder links_, hashes_;
  FenceMarks ticks_, tildes_;
  size_t start_ = 0;  // the first line not yet looked at
  size_t begin_ = 0;  // where the current line begins
  std::string_view line_;
  bool links_here_ = false;
  bool hashes_here_ = false;
  size_t counted_ = 0;        // the line ends before this position are counted
  int64_t lines_before_ = 0;  // their number
};

}  // namespace

void EachLink(const SnapshotResolver& r, std::string_view rel, std::string_view text, Memo* memo,
              const LinkVisitor& visit) {
  // Neither a link nor a tag can be written without one of these: most text passes in one look.
  if (text.find("[[") == std::string_view::npos && text.find('#') == std::string_view::npos) {
    return;
  }
  size_t slash = rel.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : rel.substr(0, slash);
  std::string last_target;
  int64_t last_line = -1;
  std::string last_fragment;
  auto report = [&](const std::string& target, int64_t line, const std::string& fragment,
                    bool embed) {
    visit(target, line, fragment, embed);
    last_target = target;
    last_line = line;
    last_fragment = fragment;
  };
  base::FenceState fence;
  CodeSpanTest code;
  LineTags tags;
  const std::function<bool(std::string_view)> names_other = [&](std::string_view tag) {
    auto target = r.FirstByTag(tag);
    return target && *target != rel;
  };
  for (CandidateLines lines(text); lines.Next();) {
    std::string_view line = lines.line();
    if (fence.Step(line)) continue;
    if (lines.links_here()) {
      EachWikiLink(line, code, [&](std::string_view inner, bool embed) {
        auto hit = ResolveMemo(r, folder, inner, memo);
        if (!hit || hit->first == rel) return;
        const int64_t ln = lines.number();
        if (!embed && hit->first == last_target && ln == last_line && hit->second == last_fragment)
          return;
        report(hit->first, ln, hit->second, embed);
      });
    }
    if (lines.hashes_here()) {
      tags.Each(line, names_other, [&](std::string_view tag) {
        auto target = r.FirstByTag(tag);
        if (!target || *target == rel) return;
        const int64_t ln = lines.number();
        if (*target == last_target && ln == last_line && last_fragment.empty()) return;
        report(*target, ln, "", false);
      });
    }
  }
}

std::string FinalName(std::string_view inner) {
  std::vector<std::string> segments = wikilink::Segments(inner);
  return segments.empty() ? "" : segments.back();
}

std::string ReplaceLinkName(std::string_view inner, std::string_view name) {
  return wikilink::ReplaceName(inner, name, "");
}

}  // namespace tavry::vault::internal
