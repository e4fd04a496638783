/*
 * Sorts notes by a score and turns positions in that order into reciprocal-rank shares. Descending
 * holds the one comparison rule, which the By functions and RanksBy all use, so a sorted list and
 * its ranks agree.
 */
#include "reconcile/vecrank/ranks.h"

#include <algorithm>
#include <numeric>

namespace tavry::vecrank {

namespace {

template <typename T>
bool Descending(T a, T b, const NoteID& ida, const NoteID& idb) {
  if (a != b) return a > b;
  return ida < idb;
}

}  // namespace

bool ByE5(const NoteScore& a, const NoteScore& b) { return Descending(a.e5, b.e5, a.id, b.id); }

bool ByFused(const NoteScore& a, const NoteScore& b) {
  return Descending(a.fused, b.fused, a.id, b.id);
}

bool ByStatic(const NoteScore& a, const NoteScore& b) {
  return Descending(a.static_score, b.static_score, a.id, b.id);
}

std::vector<int> RanksBy(const std::vector<NoteScore>& cands, float NoteScore::*score,
                         bool (*counted)(const NoteScore&)) {
  // Sorting indices leaves cands in place, so ranks can line up with it: scores 0.2, 0.9, 0.5 give
  // order 1, 2, 0 and ranks 3, 1, 2.
  std::vector<size_t> order;
  order.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    if (counted == nullptr || counted(cands[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return Descending(cands[a].*score, cands[b].*score, cands[a].id, cands[b].id);
  });
  std::vector<int> ranks(cands.size(), 0);
  for (size_t pos = 0; pos < order.size(); ++pos) ranks[order[pos]] = static_cast<int>(pos) + 1;
  return ranks;
}

double RankShare(int rank) { return rank > 0 ? 1.0 / (rank + kRankConstant) : 0.0; }

float UpperMedian(std::vector<float> values) {
  // An even count takes the upper of the two middle values: 8 values give position 4. With no
  // values mid would be the end iterator, which must not be read.
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace tavry::vecrank
