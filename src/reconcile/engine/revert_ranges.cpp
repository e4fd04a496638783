#include "base/utf8.h"
#include "reconcile/engine/revert.h"

namespace tavry::reconcile {
namespace {

int64_t Runes(const std::string& s) { return static_cast<int64_t>(base::RuneCount(s)); }

}  // namespace

void WriteJson(base::JsonWriter& w, const RevertResult& r) {
  w.BeginObject();
  w.Field("reverted", r.reverted);
  w.Field("skipped", r.skipped);
  w.EndObject();
}

bool RangesMeet(const Range& a, const Range& b) { return a.from <= b.to && b.from <= a.to; }

Range OldRange(const notedoc::Hunk& h) { return {h.at, h.at + Runes(h.del)}; }

HunkFlags FlagHunks(const std::vector<notedoc::Hunk>& proposed,
                    const std::vector<notedoc::Hunk>& current) {
  HunkFlags out;
  out.conflicts.assign(proposed.size(), false);
  out.applied.assign(proposed.size(), false);
  for (size_t i = 0; i < proposed.size(); ++i) {
    const Range mine = OldRange(proposed[i]);
    bool same = false, other = false;
    for (const notedoc::Hunk& now : current) {
      if (!RangesMeet(mine, OldRange(now))) continue;
      (now == proposed[i] ? same : other) = true;
    }
    out.conflicts[i] = other;
    out.applied[i] = same && !other;
  }
  return out;
}

std::vector<Range> ChangedRanges(const std::vector<notedoc::Hunk>& hunks) {
  std::vector<Range> out;
  out.reserve(hunks.size());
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
