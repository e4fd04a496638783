// Listing headings and matching a fragment against them.
#include <unordered_map>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "wikilink/heading.h"
#include "wikilink/internal/line_syntax.h"
#include "wikilink/internal/lines.h"

namespace tavry::wikilink {
namespace {

// A section ends where the next heading of the same or a higher level begins.
void SetSectionEnds(std::vector<Heading>& headings, RuneOffset text_end) {
  std::vector<size_t> open;
  for (size_t i = 0; i < headings.size(); i++) {
    while (!open.empty() && headings[open.back()].level >= headings[i].level) {
      headings[open.back()].section_end = headings[i].line_start;
      open.pop_back();
    }
    open.push_back(i);
  }
  for (size_t i : open) headings[i].section_end = text_end;
}

// How a fragment, or one piece of a nested fragment, names a heading: by its key, or by the
// heading's own display text. A text that HeadingText would change again ("Add a _config.yaml",
// the text of "Add a \_config.yaml") is still found by itself.
struct PieceKey {
  std::string key;  // HeadingKey of the piece
  std::string own;  // the piece lower-cased, white space trimmed

  explicit PieceKey(std::string_view piece)
      : key(HeadingKey(piece)), own(base::ToLower(base::TrimSpace(piece))) {}

  bool empty() const { return key.empty() && own.empty(); }
  bool Names(const std::string& lowered_text) const {
    return (!key.empty() && lowered_text == key) || (!own.empty() && lowered_text == own);
  }
};

// The search for a path of nested heading keys. Each step goes at least one level deeper, so the
// recursion is at most six deep; the answers for (heading, key) are kept, so a note with many
// headings of the same text costs time in proportion to its headings, not to their combinations.
class PathMatcher {
 public:
  PathMatcher(const std::vector<Heading>& headings, const std::vector<PieceKey>& keys)
      : headings_(headings), keys_(keys) {
    for (const Heading& h : headings) lowered_.push_back(base::ToLower(h.text));
  }

  // The first heading in [from, to) deeper than `parent_level` whose key is keys[k], under which
  // the remaining keys are found in turn; -1 when there is none.
  int64_t Find(size_t from, size_t to, int64_t parent_level, size_t k) {
    for (size_t i = from; i < to; i++) {
      if (headings_[i].level <= parent_level || !keys_[k].Names(lowered_[i])) continue;
      if (k + 1 == keys_.size()) return static_cast<int64_t>(i);
      int64_t found = FindBelow(i, k + 1);
      if (found >= 0) return found;
    }
    return -1;
  }

 private:
  int64_t FindBelow(size_t i, size_t k) {
    uint64_t memo_key = static_cast<uint64_t>(i) << 8 | k;
    if (auto it = memo_.find(memo_key); it != memo_.end()) return it->second;
    size_t end = i + 1;
    while (end < headings_.size() && headings_[end].level > headings_[i].level) end++;
    int64_t found = Find(i + 1, end, headings_[i].level, k);
    memo_[memo_key] = found;
    return found;
  }

  const std::vector<Heading>& headings_;
  const std::vector<PieceKey>& keys_;
  std::vector<std::string> lowered_;
  std::unordered_map<uint64_t, int64_t> memo_;
};

}  // namespace

std::vector<Heading> Headings(std::string_view text) {
  std::vector<Heading> out;
  for (internal::LineCursor lines(text); lines.Next();) {
    if (lines.fenced()) continue;
    std::string_view line = lines.content();
    std::optional<internal::HeadingMarks> marks = internal::MatchHeadingMarks(line);
    if (!marks) continue;
    std::string_view raw = internal::RawHeadingText(line.substr(marks->end));
    Heading h;
    h.level = marks->level;
    h.text = HeadingText(raw);
    h.line_start = RuneOffset{lines.rune_start()};
    h.start = h.line_start + internal::CountRunes(line.substr(0, marks->end));
    h.end = h.start + internal::CountRunes(raw);
    out.push_back(std::move(h));
  }
  SetSectionEnds(out, RuneOffset{internal::CountRunes(text)});
  return out;
}

std::pair<int64_t, bool> MatchHeading(const std::vector<Heading>& headings,
                                      std::string_view fragment) {
  PieceKey whole(fragment);
  if (whole.empty()) return {-1, false};
  std::vector<std::string> lowered;
  lowered.reserve(headings.size());
  for (const Heading& h : headings) lowered.push_back(base::ToLower(h.text));
  // By key first, as fragments were always matched; then by a heading's own text.
  for (const std::string* want : {&whole.key, &whole.own}) {
    if (want->empty()) continue;
    for (size_t i = 0; i < headings.size(); i++) {
      if (lowered[i] == *want) return {static_cast<int64_t>(i), true};
    }
  }
  if (fragment.find('#') == std::string_view::npos) return {-1, false};
  std::vector<PieceKey> keys;
  for (size_t start = 0;;) {
    size_t end = fragment.find('#', start);
    PieceKey piece(fragment.substr(start, end - start));
    if (!piece.empty()) keys.push_back(std::move(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Every step of a path goes one level deeper: more than six keys can never match.
  if (keys.size() < 2 || keys.size() > 6) return {-1, false};
  int64_t found = PathMatcher(headings, keys).Find(0, headings.size(), 0, 0);
  return {found, found >= 0};
}

}  // namespace tavry::wikilink
