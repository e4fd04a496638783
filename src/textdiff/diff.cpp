// The edit script itself: shortcuts for the easy cases, a half-match split and a line pass for
// long texts, and Myers' middle-snake bisection for the rest.
#include "textdiff/diff.h"

#include <memory>

#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace {

using internal::Text;

// Every level of recursion at least halves the edits or the text left to diff, so real input
// stays far below this; past it a level answers with a plain replacement, which is valid.
constexpr int kMaxDepth = 128;

// Texts this long or longer on both sides are diffed line by line first when asked.
constexpr size_t kLineModeMin = 101;

Diffs Replacement(Text text1, Text text2) {
  return {{Op::kDelete, std::u32string(text1)}, {Op::kInsert, std::u32string(text2)}};
}

void Append(Diffs& out, Diffs&& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The two texts split around a common middle at least half as long as the longer text.
struct HalfMatch {
  Text text1_a, text1_b, text2_a, text2_b, common;
};

bool Passed(const Deadline& deadline) { return deadline && Clock::now() > *deadline; }

// The best half-match whose common part contains the quarter of `longer` starting at `i`. Each
// place the seed occurs costs a scan of the texts, and periodic text holds it at nearly every
// place: once the deadline passes, the best found so far is taken.
std::optional<HalfMatch> HalfMatchAt(Text longer, Text shorter, size_t i,
                                     const Deadline& deadline) {
  const Text seed = longer.substr(i, longer.size() / 4);
  std::optional<HalfMatch> best;
  size_t best_size = 0;
  for (size_t j = internal::Find(shorter, seed);
       j != internal::kNotFound && !(best && Passed(deadline));
       j = internal::Find(shorter, seed, j + 1)) {
    const size_t prefix = internal::CommonPrefix(longer.substr(i), shorter.substr(j));
    const size_t suffix = internal::CommonSuffix(longer.substr(0, i), shorter.substr(0, j));
    if (best_size < prefix + suffix) {
      best_size = prefix + suffix;
      best = HalfMatch{longer.substr(0, i - suffix), longer.substr(i + prefix),
                       shorter.substr(0, j - suffix), shorter.substr(j + prefix),
                       shorter.substr(j - suffix, suffix + prefix)};
    }
  }
  if (best_size * 2 < longer.size()) return std::nullopt;
  return best;
}

// Splitting on a long common middle is fast but may miss the minimal script, so it is only taken
// when a deadline says speed matters more.
std::optional<HalfMatch> FindHalfMatch(Text text1, Text text2, const Deadline& deadline) {
  const bool first_longer = text1.size() > text2.size();
  const Text longer = first_longer ? text1 : text2;
  const Text shorter = first_longer ? text2 : text1;
  if (longer.size() < 4 || shorter.size() * 2 < longer.size()) return std::nullopt;
  std::optional<HalfMatch> second_quarter =
      HalfMatchAt(longer, shorter, (longer.size() + 3) / 4, deadline);
  std::optional<HalfMatch> third_quarter =
      HalfMatchAt(longer, shorter, (longer.size() + 1) / 2, deadline);
  std::optional<HalfMatch> hm;
  if (!third_quarter) {
    hm = second_quarter;
  } else if (!second_quarter) {
    hm = third_quarter;
  } else {
    hm = second_quarter->common.size() > third_quarter->common.size() ? second_quarter
                                                                      : third_quarter;
  }
  if (hm && !first_longer) {
    std::swap(hm->text1_a, hm->text2_a);
    std::swap(hm->text1_b, hm->text2_b);
  }
  return hm;
}

// What every level of one diff shares: its limits, and whether the edit limit was reached.
struct Limits {
  const Deadline& deadline;
  size_t max_edits;
  bool limited = false;
};

class Differ {
 public:
  Differ(Limits& limits, int depth) : limits_(limits), deadline_(limits.deadline), depth_(depth) {}

  Diffs Main(Text text1, Text text2, bool check_lines) const {
    if (internal::Same(text1, text2)) {
      if (text1.empty()) return {};
      return {{Op::kEqual, std::u32string(text1)}};
    }
    const size_t prefix = internal::CommonPrefix(text1, text2);
    const Text common_prefix = text1.substr(0, prefix);
    text1.remove_prefix(prefix);
    text2.remove_prefix(prefix);
    const size_t suffix = internal::CommonSuffix(text1, text2);
    const Text common_suffix = text1.substr(text1.size() - suffix);
    text1.remove_suffix(suffix);
    text2.remove_suffix(suffix);

    Diffs diffs;
    if (!common_prefix.empty()) diffs.push_back({Op::kEqual, std::u32string(common_prefix)});
    Append(diffs,
           depth_ < kMaxDepth ? Compute(text1, text2, check_lines) : Replacement(text1, text2));
    if (!common_suffix.empty()) diffs.push_back({Op::kEqual, std::u32string(common_suffix)});
    DiffCleanupMerge(diffs);
    return diffs;
  }

 private:
  // REQUIRES: the texts differ in their first and in their last code point (or one is empty).
  Diffs Compute(Text text1, Text text2, bool check_lines) const {
    if (text1.empty()) return {{Op::kInsert, std::u32string(text2)}};
    if (text2.empty()) return {{Op::kDelete, std::u32string(text1)}};

    const bool first_longer = text1.size() > text2.size();
    const Text longer = first_longer ? text1 : text2;
    const Text shorter = first_longer ? text2 : text1;
    if (size_t i = internal::Find(longer, shorter); i != internal::kNotFound) {
      const Op op = first_longer ? Op::kDelete : Op::kInsert;
      return {{op, std::u32string(longer.substr(0, i))},
              {Op::kEqual, std::u32string(shorter)},
              {op, std::u32string(longer.substr(i + shorter.size()))}};
    }
    if (shorter.size() == 1) return Replacement(text1, text2);

    const Differ inner(limits_, depth_ + 1);
    if (deadline_) {
      if (std::optional<HalfMatch> hm = FindHalfMatch(text1, text2, deadline_)) {
        Diffs diffs = inner.Main(hm->text1_a, hm->text2_a, check_lines);
        diffs.push_back({Op::kEqual, std::u32string(hm->common)});
        Append(diffs, inner.Main(hm->text1_b, hm->text2_b, check_lines));
        return diffs;
      }
    }
    // Past the deadline every way on would settle for a replacement, line mode only after
    // hashing every line first.
    if (Expired()) return Replacement(text1, text2);
    if (check_lines && text1.size() >= kLineModeMin && text2.size() >= kLineModeMin) {
      return inner.LineMode(text1, text2);
    }
    return inner.Bisect(text1, text2);
  }

  // A diff of lines, whose replaced blocks are then diffed again code point by code point.
  Diffs LineMode(Text text1, Text text2) const {
    internal::LineCodes codes = internal::DiffLinesToChars(text1, text2, deadline_);
    Diffs lines = Main(codes.chars1, codes.chars2, false);
    internal::DiffCharsToLines(lines, codes.lines);
    // Past the deadline the line diff stays unpolished: coarser, still valid.
    if (!Expired()) DiffCleanupSemantic(lines);

    const Differ inner(limits_, depth_ + 1);
    Diffs out;
    size_t run_start = 0, deletes = 0, inserts = 0;
    std::u32string deleted, inserted;
    for (size_t i = 0; i <= lines.size(); i++) {
      if (i < lines.size() && lines[i].op != Op::kEqual) {
        (lines[i].op == Op::kInsert ? inserts : deletes)++;
        (lines[i].op == Op::kInsert ? inserted : deleted) += lines[i].text;
        continue;
      }
      // Past the deadline the replaced lines stay as they are: coarser, still valid.
      if (deletes > 0 && inserts > 0 && !Expired()) {
        Append(out, inner.Main(deleted, inserted, false));
      } else {
        for (size_t k = run_start; k < i; k++) out.push_back(std::move(lines[k]));
      }
      if (i < lines.size()) out.push_back(std::move(lines[i]));
      run_start = i + 1;
      deletes = inserts = 0;
      deleted.clear();
      inserted.clear();
    }
    return out;
  }

  Diffs Bisect(Text text1, Text text2) const;

  // Diffs the two halves on each side of a point of the middle snake separately.
  Diffs BisectSplit(Text text1, Text text2, ptrdiff_t x, ptrdiff_t y) const {
    Diffs diffs = Main(text1.substr(0, x), text2.substr(0, y), false);
    Append(diffs, Main(text1.substr(x), text2.substr(y), false));
    return diffs;
  }

  bool Expired() const { return Passed(deadline_); }

  Limits& limits_;
  const Deadline& deadline_;
  int depth_;
};

// How far text1 from x on and text2 from y on agree.
ptrdiff_t SnakeForward(Text text1, Text text2, ptrdiff_t x, ptrdiff_t y) {
  if (x < 0 || y < 0 || x >= std::ssize(text1) || y >= std::ssize(text2) || text1[x] != text2[y]) {
    return 0;
  }
  return static_cast<ptrdiff_t>(internal::CommonPrefix(text1.substr(x), text2.substr(y)));
}

// How far text1 without its last x code points and text2 without its last y agree, backwards.
ptrdiff_t SnakeBackward(Text text1, Text text2, ptrdiff_t x, ptrdiff_t y) {
  const ptrdiff_t end1 = std::ssize(text1) - x, end2 = std::ssize(text2) - y;
  if (x < 0 || y < 0 || end1 <= 0 || end2 <= 0 || text1[end1 - 1] != text2[end2 - 1]) return 0;
  return static_cast<ptrdiff_t>(
      internal::CommonSuffix(text1.substr(0, end1), text2.substr(0, end2)));
}

// Myers' bisection: extends the furthest-reaching paths from both corners, d edits at a time,
// until they overlap; the overlap splits the problem in two. v1[k] and v2[k] hold the furthest x
// reached on diagonal k from the front and from the back. Only the band of diagonals reachable so
// far is ever read, so the arrays are filled as the band grows rather than up front: a long text
// with few edits never touches most of them.
Diffs Differ::Bisect(Text text1, Text text2) const {
  const auto n = static_cast<ptrdiff_t>(text1.size());
  const auto m = static_cast<ptrdiff_t>(text2.size());
  const ptrdiff_t max_d = (n + m + 1) / 2;
  // Each round d takes the paths from both corners one edit further, so the paths meet by the
  // round that reaches half the edits.
  const auto rounds =
      limits_.max_edits == 0
          ? max_d
          : std::min(max_d, static_cast<ptrdiff_t>((limits_.max_edits + 1) / 2) + 1);
  const ptrdiff_t offset = max_d, v_length = 2 * max_d;
  auto v1 = std::make_unique_for_overwrite<ptrdiff_t[]>(v_length);
  auto v2 = std::make_unique_for_overwrite<ptrdiff_t[]>(v_length);
  ptrdiff_t band = -1;  // v[offset - band, offset + band] are valid
  auto widen = [&](ptrdiff_t to) {
    for (; band < to; band++) {
      for (ptrdiff_t i : {offset - band - 1, offset + band + 1}) {
        if (i >= 0 && i < v_length) v1[i] = v2[i] = -1;
      }
    }
  };
  auto reached = [&](const std::unique_ptr<ptrdiff_t[]>& v, ptrdiff_t i) {
    return i >= 0 && i < v_length && i >= offset - band && i <= offset + band && v[i] != -1;
  };
  widen(1);
  v1[offset + 1] = v2[offset + 1] = 0;

  const ptrdiff_t delta = n - m;
  // With an odd delta the front path meets the back path on a forward step, otherwise on a
  // backward one.
  const bool front = delta % 2 != 0;
  ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  for (ptrdiff_t d = 0; d < rounds; d++) {
    if (Expired()) break;
    widen(d + 1);
    for (ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
      const ptrdiff_t k1_offset = offset + k1;
      ptrdiff_t x1 = (k1 == -d || (k1 != d && v1[k1_offset - 1] < v1[k1_offset + 1]))
                         ? v1[k1_offset + 1]
                         : v1[k1_offset - 1] + 1;
      ptrdiff_t y1 = x1 - k1;
      const ptrdiff_t snake1 = SnakeForward(text1, text2, x1, y1);
      x1 += snake1;
      y1 += snake1;
      v1[k1_offset] = x1;
      if (x1 > n) {
        k1end += 2;  // ran off the right of the grid
      } else if (y1 > m) {
        k1start += 2;  // ran off the bottom
      } else if (front) {
        const ptrdiff_t k2_offset = offset + delta - k1;
        if (reached(v2, k2_offset) && x1 >= n - v2[k2_offset]) {
          return BisectSplit(text1, text2, x1, y1);
        }
      }
    }
    for (ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
      const ptrdiff_t k2_offset = offset + k2;
      ptrdiff_t x2 = (k2 == -d || (k2 != d && v2[k2_offset - 1] < v2[k2_offset + 1]))
                         ? v2[k2_offset + 1]
                         : v2[k2_offset - 1] + 1;
      ptrdiff_t y2 = x2 - k2;
      const ptrdiff_t snake2 = SnakeBackward(text1, text2, x2, y2);
      x2 += snake2;
      y2 += snake2;
      v2[k2_offset] = x2;
      if (x2 > n) {
        k2end += 2;
      } else if (y2 > m) {
        k2start += 2;
      } else if (!front) {
        const ptrdiff_t k1_offset = offset + delta - k2;
        if (reached(v1, k1_offset)) {
          const ptrdiff_t x1 = v1[k1_offset];
          const ptrdiff_t y1 = offset + x1 - k1_offset;
          if (x1 >= n - x2) return BisectSplit(text1, text2, x1, y1);
        }
      }
    }
  }
  // Out of time or edits, or no overlap at all (cannot happen for valid input): a plain
  // replacement.
  if (rounds < max_d && !Expired()) limits_.limited = true;
  return Replacement(text1, text2);
}

}  // namespace

LimitedDiffs DiffMainLimited(std::u32string_view text1, std::u32string_view text2,
                             const DiffOptions& options) {
  Limits limits{options.deadline, options.max_edits};
  Diffs diffs = Differ(limits, 0).Main(text1, text2, options.check_lines);
  return {std::move(diffs), limits.limited};
}

Diffs DiffMain(std::u32string_view text1, std::u32string_view text2, const DiffOptions& options) {
  return DiffMainLimited(text1, text2, options).diffs;
}

}  // namespace tavry::textdiff
