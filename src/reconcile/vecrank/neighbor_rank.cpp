/*
 * Picks the chunks that stand for a note and turns scored candidates into admitted, ordered lists.
 * FuseNeighbors and AdmitStatic take their list by value and drop what misses a floor before
 * sorting. In both, the whole list sets the yardstick, ranks or median, before anything is
 * dropped.
 */
#include "reconcile/vecrank/neighbor_rank.h"

#include <algorithm>

#include "reconcile/vecrank/fusion.h"
#include "reconcile/vecrank/ranks.h"

namespace tavry::vecrank {

std::vector<size_t> TargetChunks(size_t count) {
  std::vector<size_t> at;
  if (count <= kMostTargetChunks) {
    for (size_t i = 0; i < count; ++i) at.push_back(i);
    return at;
  }
  // From 5 chunks on the step is at least 4/3, so the four positions stay distinct: 5 give 0, 1,
  // 2, 4.
  for (size_t i = 0; i < kMostTargetChunks; ++i) at.push_back(i * (count - 1) / 3);
  return at;
}

std::vector<NoteScore> FuseNeighbors(std::vector<NoteScore> cands) {
  const std::vector<int> e5_rank = RanksBy(cands, &NoteScore::e5);
  const std::vector<int> static_rank =
      RanksBy(cands, &NoteScore::static_score, [](const NoteScore& c) { return c.has_static; });
  std::vector<NoteScore> admitted;
  for (size_t i = 0; i < cands.size(); ++i) {
    NoteScore& c = cands[i];
    // A rejected note still holds its rank, so the best admitted one may have rank 2 or a later
    // one.
    if (c.e5 < kRelatedE5 && !(c.has_static && c.static_score >= kRelatedStatic)) continue;
    c.fused = RankShare(e5_rank[i]) + RankShare(static_rank[i]);
    admitted.push_back(std::move(c));
  }
  std::sort(admitted.begin(), admitted.end(), ByFused);
  return admitted;
}

std::vector<NoteScore> AdmitStatic(std::vector<NoteScore> cands) {
  float threshold = kStaticHitFloor;
  if (cands.size() >= kFewestForMedian) {
    std::vector<float> values;
    values.reserve(cands.size());
    for (const NoteScore& c : cands) values.push_back(c.static_score);
    threshold = std::max(threshold, UpperMedian(std::move(values)) + kStaticHitMargin);
  }
  std::erase_if(cands, [&](const NoteScore& c) { return c.static_score < threshold; });
  std::sort(cands.begin(), cands.end(), ByStatic);
  return cands;
}

}  // namespace tavry::vecrank
