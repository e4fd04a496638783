#include "wikilink/internal/masks.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::wikilink::internal {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Finds `needle` at or after positions that never decrease, reusing the last answer while it still
// holds, so repeated searches over the same stretch cost nothing.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}

  size_t Find(size_t from) {
    if (!(asked_ && from >= from_ && from <= found_)) {
      found_ = hay_.find(needle_, from);
      from_ = from;
      asked_ = true;
    }
    return found_;
  }

 private:
  std::string_view hay_;
  std::string_view needle_;
  size_t from_ = 0;
  size_t found_ = kNone;  // kNone sorts after every position: no match at or after `from_`
  bool asked_ = false;
};

// The maximal backtick runs of a line, for finding the next run of a given length.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view line) {
    for (size_t i = line.find('`'); i != kNone; i = line.find('`', i)) {
      size_t end = line.find_first_not_of('`', i);
      if (end == kNone) end = line.size();
      by_length_[end - i].push_back(runs_.size());
      runs_.push_back({i, end});
      i = end;
    }
  }

  // The run holding byte `pos`. REQUIRES: pos is a backtick.
  size_t RunAt(size_t pos) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                               [](size_t p, const ByteRange& r) { return p < r.start; });
    return static_cast<size_t>(it - runs_.begin()) - 1;
  }

  const ByteRange& Run(size_t index) const { return runs_[index]; }

  // The first run after run `index` whose length is exactly `length`; kNone when there is none.
  size_t NextOfLength(size_t index, size_t length) const {
    auto it = by_length_.find(length);
    if (it == by_length_.end()) return kNone;
    auto next = std::upper_bound(it->second.begin(), it->second.end(), index);
    return next == it->second.end() ? kNone : *next;
  }

  // The first position at or after `from` where `length` backticks stand in a row; kNone when
  // none does. REQUIRES: `from` does not decrease between calls.
  size_t FindRow(size_t from, size_t length) {
    while (cursor_ < runs_.size() && runs_[cursor_].end <= from) cursor_++;
    for (size_t k = cursor_; k < runs_.size(); k++) {
      size_t start = std::max(runs_[k].start, from);
      if (runs_[k].end - start >= length) return start;
      if (SuffixLongest(k + 1) < length) return kNone;
    }
    return kNone;
  }

 private:
  // The longest run from run `index` on.
  size_t SuffixLongest(size_t index) {
    if (suffix_longest_.empty()) {
      suffix_longest_.assign(runs_.size() + 1, 0);
      for (size_t k = runs_.size(); k-- > 0;) {
        suffix_longest_[k] = std::max(suffix_longest_[k + 1], runs_[k].end - runs_[k].start);
      }
    }
    return suffix_longest_[index];
  }

  std::vector<ByteRange> runs_;
  std::map<size_t, std::vector<size_t>> by_length_;
  std::vector<size_t> suffix_longest_;
  size_t cursor_ = 0;
};

bool StartsAt(std::string_view line, size_t i, std::string_view s) {
  return line.substr(i, s.size()) == s;
}

}  // namespace

std::vector<ByteRange> InlineMasked(std::string_view line) {
  std::vector<ByteRange> masked;
  ForwardFinder close_link(line, "]]");
  ForwardFinder open_target(line, "](");
  ForwardFinder close_target(line, ")");
  std::optional<BacktickRuns> ticks;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '[' && StartsAt(line, i, "[[")) {
      size_t close = close_link.Find(i + 2);
      if (close != kNone) {
        masked.push_back({i, close + 2});
        i = close + 2;
        continue;
      }
    } else if (c == '[') {
      size_t open = open_target.Find(i + 1);
      size_t close = open == kNone ? kNone : close_target.Find(open + 2);
      if (close != kNone) {
        masked.push_back({i, close + 1});
        i = close + 1;
        continue;
      }
    } else if (c == '`') {
      if (!ticks) ticks.emplace(line);
      size_t run = ticks->RunAt(i);
      size_t close = ticks->NextOfLength(run, ticks->Run(run).end - i);
      if (close != kNone) {
        masked.push_back({i, ticks->Run(close).end});
        i = ticks->Run(close).end;
        continue;
      }
    }
    i++;
  }
  return masked;
}

std::vector<ByteRange> CodeSpans(std::string_view line) {
  std::vector<ByteRange> spans;
  if (line.find('`') == kNone) return spans;
  BacktickRuns ticks(line);
  for (size_t i = line.find('`'); i != kNone; i = line.find('`', i)) {
    size_t run = ticks.RunAt(i);
    const ByteRange& open = ticks.Run(run);
    size_t close = ticks.NextOfLength(run, open.end - open.start);
    if (close == kNone) {
      i = open.end;
      continue;
    }
    spans.push_back({open.start, ticks.Run(close).end});
    i = ticks.Run(close).end;
  }
  return spans;
}

std::string MaskNonProse(std::string_view line) {
  std::string out(line);
  ForwardFinder close_link(line, "]]");
  ForwardFinder open_target(line, "](");
  ForwardFinder close_target(line, ")");
  ForwardFinder close_tag(line, ">");
  std::optional<BacktickRuns> ticks;
  auto mask = [&](size_t from, size_t to) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
              out.begin() + static_cast<std::ptrdiff_t>(to), '\0');
  };
  auto bang_before = [&](size_t i) { return i > 0 && line[i - 1] == '!' ? i - 1 : i; };
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '`') {
      if (!ticks) ticks.emplace(line);
      size_t n = line.find_first_not_of('`', i);
      n = (n == kNone ? line.size() : n) - i;
      size_t close = ticks->FindRow(i + n, n);
      if (close == kNone) {
        i += n;
      } else {
        mask(i, close + n);
        i = close + n;
      }
    } else if (c == '[' && StartsAt(line, i, "[[")) {
      size_t close = close_link.Find(i + 2);
      if (close == kNone) {
        i += 2;
      } else {
        mask(bang_before(i), close + 2);
        i = close + 2;
      }
    } else if (c == '[') {
      size_t open = open_target.Find(i);
      size_t close = open == kNone ? kNone : close_target.Find(open);
      if (close == kNone) {
        i++;
      } else {
        mask(bang_before(i), close + 1);
        i = close + 1;
      }
    } else if (c == '<') {
      size_t close = close_tag.Find(i + 1);
      if (close == kNone) {
        i++;
      } else {
        mask(i, close + 1);
        i = close + 1;
      }
    } else if (c == 'h' && (StartsAt(line, i, "http://") || StartsAt(line, i, "https://"))) {
      size_t end = i;
      while (end < line.size()) {
        base::DecodedRune d = base::DecodeRune(line, end);
        if (base::IsSpace(d.rune)) break;
        end += d.width;
      }
      mask(i, end);
      i = end;
    } else {
      i++;
    }
  }
  return out;
}

}  // namespace tavry::wikilink::internal
