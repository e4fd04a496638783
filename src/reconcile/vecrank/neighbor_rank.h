// Admission and order of related notes and of static-only search hits, and the choice of a
// target note's chunks that related notes compare.
//
//   std::vector<size_t> at = TargetChunks(record.chunks.size());   // {0, 3, 6, 9} for 10
//   std::vector<NoteScore> related = FuseNeighbors(std::move(cands));
#ifndef TAVRY_RECONCILE_VECRANK_NEIGHBOR_RANK_H_
#define TAVRY_RECONCILE_VECRANK_NEIGHBOR_RANK_H_

#include <cstddef>
#include <vector>

#include "reconcile/vecrank/note_score.h"

namespace tavry::vecrank {

inline constexpr size_t kMostTargetChunks = 4;
inline constexpr float kRelatedE5 = 0.88f;         // lowest model similarity of a related note
inline constexpr float kRelatedStatic = 0.45f;     // its static twin beside the model
inline constexpr float kStaticOnlyRelated = 0.4f;  // lowest static score with no model
inline constexpr float kStaticHitFloor = 0.25f;    // lowest static score of a static-only hit
inline constexpr float kStaticHitMargin = 0.16f;   // added to the median static score

// The positions of the chunks of a record with `count` chunks that stand for it: all of them up
// to 4, else i*(count-1)/3 for i = 0..3 (the first, two between, the last).
std::vector<size_t> TargetChunks(size_t count);

// The related candidates in fused order: admitted when e5 >= 0.88, or has_static and
// static_score >= 0.45; fused from the e5 rank and, with has_static, the static rank.
std::vector<NoteScore> FuseNeighbors(std::vector<NoteScore> cands);

// The static-only hits in static order: static_score at least 0.25, or with 8 or more candidates
// at least the upper median plus 0.16 when that is higher.
std::vector<NoteScore> AdmitStatic(std::vector<NoteScore> cands);

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_NEIGHBOR_RANK_H_
