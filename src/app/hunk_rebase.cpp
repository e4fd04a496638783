/*
 * Carries hunks measured on one text over to a later one. The texts are diffed once into ascending
 * changes, and each hunk is shifted by the changes that lie wholly before it or left without a
 * place. RebaseHunks builds on HunkPlaces and fails as a whole at the first chosen hunk that has
 * no place. Offsets count code points throughout.
 */
#include "app/hunk_rebase.h"

#include <algorithm>

#include "textdiff/diff.h"

namespace tavry::app {
namespace {

// One stretch others changed: [from, to) of the base replaced by text `delta` code points longer.
struct Change {
  int64_t from = 0, to = 0;
  int64_t delta = 0;
};

std::vector<Change> Changes(std::string_view base, std::string_view now) {
  const std::u32string a = textdiff::ToCodePoints(base), b = textdiff::ToCodePoints(now);
  std::vector<Change> out;
  int64_t at = 0;
  std::optional<Change> open;
  for (const textdiff::Diff& d : textdiff::DiffMain(a, b)) {
    const auto n = static_cast<int64_t>(d.text.size());
    if (d.op == textdiff::Op::kEqual) {
      if (open) out.push_back(*open);
      open.reset();
      at += n;
      continue;
    }
    // Neighbouring deletes and inserts join into one change. An insert does not advance the base
    // offset, so typing "max" at 15 gives from 15, to 15 and delta 3.
    if (!open) open = Change{at, at, 0};
    if (d.op == textdiff::Op::kDelete) {
      at += n;
      open->to = at;
      open->delta -= n;
    } else {
      open->delta += n;
    }
  }
  if (open) out.push_back(*open);
  return out;
}

std::optional<int64_t> Place(const notedoc::Hunk& h, const std::vector<Change>& changes) {
  const int64_t from = h.at;
  const int64_t to = h.at + static_cast<int64_t>(textdiff::ToCodePoints(h.del).size());
  int64_t shift = 0;
  for (const Change& c : changes) {
    // Strictly less, so a change ending right at the hunk counts as touching it. For a hunk
    // deleting "beta" at 11, which ends at 15, seven code points inserted at 0 move it to 18,
    // while an insert at 15 leaves it no place.
    if (c.to < from) {
      shift += c.delta;
    } else if (c.from <= to) {
      return std::nullopt;
    }
  }
  return from + shift;
}

}  // namespace

std::vector<std::optional<int64_t>> HunkPlaces(std::string_view base, std::string_view now,
                                               const std::vector<notedoc::Hunk>& hunks) {
  const std::vector<Change> changes = Changes(base, now);
  std::vector<std::optional<int64_t>> places;
  places.reserve(hunks.size());
  for (const notedoc::Hunk& h : hunks) places.push_back(Place(h, changes));
  return places;
}

base::Result<std::vector<notedoc::Hunk>> RebaseHunks(
    std::string_view base, std::string_view now, const std::vector<notedoc::Hunk>& hunks,
    const std::optional<std::vector<int64_t>>& chosen) {
  const std::vector<std::optional<int64_t>> places = HunkPlaces(base, now, hunks);
  std::vector<int64_t> order;
  if (chosen) {
    // Hunks are ascending: taken in that order, each named once, they apply one after another.
    order = *chosen;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
  } else {
    for (size_t i = 0; i < hunks.size(); ++i) order.push_back(static_cast<int64_t>(i));
  }
  std::vector<notedoc::Hunk> out;
  for (int64_t i : order) {
    if (i < 0 || static_cast<size_t>(i) >= hunks.size()) return notedoc::ErrHunkMoved;
    const auto n = static_cast<size_t>(i);
    if (!places[n]) return notedoc::ErrHunkMoved;
    out.push_back(hunks[n]);
    out.back().at = *places[n];
  }
  return out;
}

}  // namespace tavry::app
