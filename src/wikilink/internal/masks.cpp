#include "wikilink/internal/masks.h"

#include <algorithm>

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::wikilink::internal {
namespace {

using base::ForwardFinder;

constexpr size_t kNone = std::string_view::npos;

bool StartsAt(std::string_view line, size_t i, std::string_view s) {
  if (i > line.size() || line.size() - i < s.size()) return false;
  for (size_t k = 0; k < s.size(); k++) {
    if (line[i + k] != s[k]) return false;
  }
  return true;
}

}  // namespace

void BacktickRuns::Reset(std::string_view line) {
  runs_.clear();
  by_length_.clear();
  suffix_longest_.clear();
  cursor_ = 0;
  for (size_t i = line.find('`'); i != kNone; i = line.find('`', i)) {
    size_t end = line.find_first_not_of('`', i);
    if (end == kNone) end = line.size();
    by_length_.push_back({end - i, runs_.size()});
    runs_.push_back({i, end});
    i = end;
  }
  std::sort(by_length_.begin(), by_length_.end());
}

size_t BacktickRuns::RunAt(size_t pos) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                             [](size_t p, const ByteRange& r) { return p < r.start; });
  return static_cast<size_t>(it - runs_.begin()) - 1;
}

size_t BacktickRuns::NextOfLength(size_t index, size_t length) const {
  auto it = std::lower_bound(by_length_.begin(), by_length_.end(),
                             std::pair<size_t, size_t>{length, index + 1});
  return it != by_length_.end() && it->first == length ? it->second : kNone;
}

size_t BacktickRuns::FindRow(size_t from, size_t length) {
  while (cursor_ < runs_.size() && runs_[cursor_].end <= from) cursor_++;
  for (size_t k = cursor_; k < runs_.size(); k++) {
    size_t start = std::max(runs_[k].start, from);
    if (runs_[k].end - start >= length) return start;
    if (SuffixLongest(k + 1) < length) return kNone;
  }
  return kNone;
}

size_t BacktickRuns::SuffixLongest(size_t index) {
  if (suffix_longest_.empty()) {
    suffix_longest_.assign(runs_.size() + 1, 0);
    for (size_t k = runs_.size(); k-- > 0;) {
      suffix_longest_[k] = std::max(suffix_longest_[k + 1], runs_[k].end - runs_[k].start);
    }
  }
  return suffix_longest_[index];
}

void InlineMasked(std::string_view line, BacktickRuns& ticks, std::vector<ByteRange>& masked) {
  masked.clear();
  bool ticks_ready = false;
  ForwardFinder close_link(line, "]]");
  ForwardFinder open_target(line, "](");
  ForwardFinder close_target(line, ")");
  ForwardFinder next_bracket(line, "[");
  ForwardFinder next_tick(line, "`");
  // Only "[" and "`" can open a masked range, so the scan jumps from one to the next.
  for (size_t i = 0; i < line.size();) {
    i = std::min(next_bracket.Find(i), next_tick.Find(i));
    if (i == kNone) break;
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
      if (!ticks_ready) ticks.Reset(line);
      ticks_ready = true;
      size_t run = ticks.RunAt(i);
      size_t close = ticks.NextOfLength(run, ticks.Run(run).end - i);
      if (close != kNone) {
        masked.push_back({i, ticks.Run(close).end});
        i = ticks.Run(close).end;
        continue;
      }
    }
    i++;
  }
}

std::vector<ByteRange> CodeSpans(std::string_view line) {
  std::vector<ByteRange> spans;
  if (line.find('`') == kNone) return spans;
  BacktickRuns ticks;
  ticks.Reset(line);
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
  BacktickRuns ticks;
  bool ticks_ready = false;
  auto mask = [&](size_t from, size_t to) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
              out.begin() + static_cast<std::ptrdiff_t>(to), '\0');
  };
  auto bang_before = [&](size_t i) { return i > 0 && line[i - 1] == '!' ? i - 1 : i; };
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '`') {
      if (!ticks_ready) ticks.Reset(line);
      ticks_ready = true;
      size_t n = line.find_first_not_of('`', i);
      n = (n == kNone ? line.size() : n) - i;
      size_t close = ticks.FindRow(i + n, n);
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
    } else if (c == 'h' && StartsAt(line, i, "http") &&
               (StartsAt(line, i + 4, "://") || StartsAt(line, i + 4, "s://"))) {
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
