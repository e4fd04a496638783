/*
 * Finds the stretches of one line that hold links and code, and gives them as a list of byte
 * ranges, as a forward-only test of positions, or as a copy of the line with those bytes zeroed.
 * Each scan runs from left to right and jumps past a stretch once its closer is found, so an
 * opener inside it opens nothing. The index of backtick runs is built only for a line that needs
 * it.
 */
#include "wikilink/internal/masks.h"

#include <algorithm>

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::wikilink::internal {
namespace {

using base::BacktickRuns;
using base::ForwardFinder;

constexpr size_t kNone = std::string_view::npos;

bool StartsAt(std::string_view line, size_t i, std::string_view s) {
  // The first test keeps line.size() - i from wrapping when i is past the end.
  if (i > line.size() || line.size() - i < s.size()) return false;
  for (size_t k = 0; k < s.size(); k++) {
    if (line[i + k] != s[k]) return false;
  }
  return true;
}

}  // namespace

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
    // kNone is the largest size_t, so min picks whichever opener exists and gives kNone only when
    // both are missing.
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
      // Without the test, kNone + 2 would wrap round to a position near the line start.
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
      // After a failed try i may stand inside a run, so only the ticks left from i on count. In
      // "```a``" three ticks find no partner at byte 0, then two do at byte 1, which masks bytes 1
      // to 6.
      size_t close = ticks.NextOfLength(run, ticks.Run(run).end - i);
      if (close != kNone) {
        masked.push_back({i, ticks.Run(close).end});
        i = ticks.Run(close).end;
        continue;
      }
    }
    // An unclosed "[[" moves on by one byte too, so its second "[" may still open a Markdown link:
    // "[[a](b)" is masked from byte 1.
    i++;
  }
}

size_t WikiLinkEnd(std::string_view line, size_t open) {
  if (!StartsAt(line, open, "[[")) return kNone;
  size_t close = line.find_first_of("[]", open + 2);
  // The first bracket of either kind must begin the "]]", so "[[a[b]]" and "[[]]" give none, while
  // "[[a]]" from 0 gives 5.
  if (close == kNone || close == open + 2 || !StartsAt(line, close, "]]")) return kNone;
  return close + 2;
}

void CodeSpanTest::Reset(std::string_view line) {
  // Cleared before the early return, so a line without backticks does not keep the spans of the
  // line before.
  spans_.clear();
  next_ = 0;
  if (line.find('`') == kNone) return;
  ticks_.Reset(line);
  // A wiki link that starts before a backtick holds it as text, so its ticks open no span that
  // could hide the links after it.
  for (size_t i = line.find_first_of("`["); i != kNone; i = line.find_first_of("`[", i)) {
    if (line[i] == '[') {
      size_t end = WikiLinkEnd(line, i);
      i = end == kNone ? i + 1 : end;
      continue;
    }
    size_t run = ticks_.RunAt(i);
    const BacktickRuns::Range& open = ticks_.Run(run);
    size_t close = ticks_.NextOfLength(run, open.end - open.start);
    if (close == kNone) {
      // The whole run is passed over, so "```a``" has no span here, unlike in InlineMasked.
      i = open.end;
      continue;
    }
    spans_.push_back({open.start, ticks_.Run(close).end});
    i = ticks_.Run(close).end;
  }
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
  // Takes the "!" of an embed or image into the range. The scan has already gone past it, but mask
  // writes to the copy and can still reach back.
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
        // Both brackets are passed, so the second is not tried as a Markdown link.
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
