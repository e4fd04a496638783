/*
 * Judges proposed hunks against current ones by the text each side makes, and carries ranges from
 * an old text's offsets into a new one's. FlagHunks gathers the current hunks that meet a proposed
 * one through OldRange and RangesMeet, then has Rewritten build both outcomes over the stretch
 * they cover. ChangedRanges and MapRange walk the hunks once with a running shift, text added so
 * far less text removed, so hunks out of order would give wrong offsets.
 */
#include <algorithm>

#include "base/utf8.h"
#include "reconcile/engine/revert.h"
#include "textdiff/diff.h"

namespace tavry::reconcile {
namespace {

int64_t Runes(const std::string& s) { return static_cast<int64_t>(base::RuneCount(s)); }

// The stretch `span` of `text` with the hunks applied: they are ascending, apart, inside the
// stretch and made from `text`, so every offset is in range.
std::u32string Rewritten(const std::u32string& text, const Range& span,
                         const std::vector<const notedoc::Hunk*>& hunks) {
  std::u32string out;
  auto copy_to = [&](int64_t from, int64_t to) {
    out.append(text, static_cast<size_t>(from), static_cast<size_t>(to - from));
  };
  int64_t copied = span.from;
  for (const notedoc::Hunk* h : hunks) {
    copy_to(copied, h->at);
    out += textdiff::ToCodePoints(h->ins);
    // Steps over the deleted text by its length alone; its content is not compared with `text`.
    copied = h->at + Runes(h->del);
  }
  copy_to(copied, span.to);
  return out;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const RevertResult& r) {
  w.BeginObject();
  w.Field("reverted", r.reverted);
  w.Field("skipped", r.skipped);
  w.EndObject();
}

// Ends count: an insertion at 5, [5, 5], meets a deletion of [2, 5]. With strict comparisons two
// insertions at one point would never meet.
bool RangesMeet(const Range& a, const Range& b) { return a.from <= b.to && b.from <= a.to; }

Range OldRange(const notedoc::Hunk& h) { return {h.at, h.at + Runes(h.del)}; }

HunkFlags FlagHunks(std::string_view base, const std::vector<notedoc::Hunk>& proposed,
                    const std::vector<notedoc::Hunk>& current) {
  HunkFlags out;
  out.conflicts.assign(proposed.size(), false);
  out.applied.assign(proposed.size(), false);
  const std::u32string text = textdiff::ToCodePoints(base);
  for (size_t i = 0; i < proposed.size(); ++i) {
    const Range mine = OldRange(proposed[i]);
    std::vector<const notedoc::Hunk*> met;
    Range span = mine;
    for (const notedoc::Hunk& now : current) {
      const Range theirs = OldRange(now);
      if (!RangesMeet(mine, theirs)) continue;
      met.push_back(&now);
      // Grows to hold the whole of every met hunk, as Rewritten needs its hunks inside the span.
      span = {std::min(span.from, theirs.from), std::max(span.to, theirs.to)};
    }
    if (met.empty()) continue;
    // Two diffs of one base may cut the same change at different ends ("C agent" against
    // "agent"), so the hunks are compared by what they make of the stretch they share.
    const bool same = Rewritten(text, span, {&proposed[i]}) == Rewritten(text, span, met);
    out.conflicts[i] = !same;
    out.applied[i] = same;
  }
  return out;
}

std::vector<Range> ChangedRanges(const std::vector<notedoc::Hunk>& hunks) {
  std::vector<Range> out;
  out.reserve(hunks.size());
  // With {at 2, 3 removed, 1 put in} then {at 10, none removed, 4 put in}: the first gives [2, 3]
  // and a shift of -2, the second [8, 12].
  int64_t shift = 0;
  for (const notedoc::Hunk& h : hunks) {
    const int64_t at = h.at + shift, ins = Runes(h.ins);
    out.push_back({at, at + ins});
    shift += ins - Runes(h.del);
  }
  return out;
}

Range MapRange(const Range& r, const std::vector<notedoc::Hunk>& hunks) {
  Range out = r;
  int64_t shift = 0;
  // The first hunk that ends at or after `r.from` settles the start; later hunks must not move it.
  bool from_done = false;
  for (const notedoc::Hunk& h : hunks) {
    const Range old = OldRange(h);
    const int64_t ins = Runes(h.ins);
    if (!from_done && r.from < old.from) {
      out.from = r.from + shift;
      from_done = true;
    } else if (!from_done && r.from <= old.to) {
      out.from = old.from + shift;
      from_done = true;
    }
    if (r.to < old.from) {
      out.to = r.to + shift;
      return out;
    }
    if (r.to <= old.to) {
      // Touching is enough to widen: the point [5, 5] under an insertion of 3 at 5 becomes [5, 8].
      out.to = old.from + shift + ins;
      return out;
    }
    shift += ins - (old.to - old.from);
  }
  if (!from_done) out.from = r.from + shift;
  out.to = r.to + shift;
  return out;
}

}  // namespace tavry::reconcile
