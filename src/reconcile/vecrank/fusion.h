// Which candidates of a semantic search become hits, and in which order. Three signals rank the
// notes: the embedding similarity (e5), the static model's similarity and the re-ranker's score.
// A note is admitted when its e5 clears a floor that adapts to the score distribution, or when the
// static model or the re-ranker vouches for it; admitted notes are ordered by reciprocal-rank
// fusion of their ranks.
//
//   bool ranked = RankStatic(cands);            // sets static_ok
//   std::vector<NoteScore> hits = AdmitAndFuse(std::move(cands));   // best first
#ifndef TAVRY_RECONCILE_VECRANK_FUSION_H_
#define TAVRY_RECONCILE_VECRANK_FUSION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reconcile/vecrank/note_score.h"

namespace tavry::vecrank {

inline constexpr float kLowestFloor = 0.75f;       // the embedding floor never goes below it
inline constexpr float kFloorMargin = 0.03f;       // added to the median e5
inline constexpr float kStaticMargin = 0.05f;      // added to the median static score
inline constexpr float kStaticUnreachable = 2.0f;  // static threshold with too few values
inline constexpr size_t kFewestForMedian = 8;      // fewer values take no median
inline constexpr float kLowestRerank = -3.0f;      // lowest re-ranker score that admits
inline constexpr size_t kMostExtras = 2;           // kept notes admitted below the floor

// The embedding floor of `values`: 0.75 with fewer than 8 values, else the larger of 0.75 and the
// upper median plus 0.03.
float RelatedFloor(const std::vector<float>& values);

// Sets static_ok on every candidate: has_static and static_score at least the upper median of
// the static scores plus 0.05 (unreachable with fewer than 8). False, touching nothing, when no
// candidate has static scores.
bool RankStatic(std::vector<NoteScore>& cands);

// The admitted candidates in fused order, best first; sets extra and fused. At most 2 notes
// admitted below the embedding floor are kept, those with the highest fused.
std::vector<NoteScore> AdmitAndFuse(std::vector<NoteScore> cands);

// A passage the re-ranker scored: its note's index in the candidate list and its range.
struct ScoredPassage {
  size_t note = 0;
  int64_t start = 0;
  int64_t end = 0;
  float score = 0;
};

// Chooses the representative range of every note with two or more scored non-title passages: the
// one ranking best by reciprocal ranks of its chunk's e5, static score and re-ranker score. Notes
// with a single such passage keep their range. Passages whose note index is out of range are
// ignored.
void PickPassages(std::vector<NoteScore>& cands, const std::vector<ScoredPassage>& passages);

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_FUSION_H_
