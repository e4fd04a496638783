// Orderings and reciprocal ranks over a candidate list. Every ordering is descending by its score
// and breaks ties by the note id's bytes, smaller first, so equal scores never reorder between
// runs.
//
//   std::vector<int> r = RanksBy(cands, &NoteScore::e5);   // r[i] == 1 for the best e5
//   double share = RankShare(r[i]);                        // 1/(r + 60), 0 when unranked
#ifndef TAVRY_RECONCILE_VECRANK_RANKS_H_
#define TAVRY_RECONCILE_VECRANK_RANKS_H_

#include <vector>

#include "reconcile/vecrank/note_score.h"

namespace tavry::vecrank {

// Descending by e5, ties by id.
bool ByE5(const NoteScore& a, const NoteScore& b);
// Descending by fused, ties by id.
bool ByFused(const NoteScore& a, const NoteScore& b);
// Descending by static_score, ties by id.
bool ByStatic(const NoteScore& a, const NoteScore& b);

// For each candidate its rank (from 1) by `score`, among the candidates `counted` accepts (all
// when null); 0 for a candidate not counted.
std::vector<int> RanksBy(const std::vector<NoteScore>& cands, float NoteScore::*score,
                         bool (*counted)(const NoteScore&) = nullptr);

// What rank r adds to a fused score: 1/(r + 60), and 0 for rank 0 (not ranked).
double RankShare(int rank);

// The value at position n/2 (from 0) of `values` sorted ascending; REQUIRES: values non-empty.
float UpperMedian(std::vector<float> values);

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_RANKS_H_
