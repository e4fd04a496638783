// One note's scores for one query or one related-notes comparison, as the semantic search builds
// them from the vector cache and as ranking, admission and fusion (fusion.h, neighbor_rank.h) read
// and complete them.
//
//   NoteScore s{.id = id};                 // e5 and static start unscored
//   s.chunks.push_back({.start = 0, .end = 120, .e5 = 0.91f});
#ifndef TAVRY_RECONCILE_VECRANK_NOTE_SCORE_H_
#define TAVRY_RECONCILE_VECRANK_NOTE_SCORE_H_

#include <array>
#include <cstdint>
#include <vector>

namespace tavry::vecrank {

// A score that was not computed.
inline constexpr float kUnscored = -2.0f;

// Reciprocal-rank constant: a note at rank r (counted from 1) adds 1/(r + kRankConstant).
inline constexpr double kRankConstant = 60.0;

using NoteID = std::array<uint8_t, 16>;

struct ChunkScore {
  int64_t start = 0;  // the chunk's byte range in the note's text
  int64_t end = 0;
  float e5 = kUnscored;  // under the embedding model
  float static_score = kUnscored;
};

struct NoteScore {
  NoteID id{};
  float e5 = kUnscored;  // best chunk under the embedding model
  // The byte range of the passage that represents the note (at first the best e5 chunk).
  int64_t start = 0;
  int64_t end = 0;
  float static_score = kUnscored;    // best chunk under the static model
  bool has_static = false;           // carries static vectors of the current static model
  float rerank = 0;                  // best re-ranker score of the note's passages
  bool reranked = false;             // rerank holds a score
  std::vector<ChunkScore> chunks{};  // one per chunk of the note, in the record's order
  bool static_ok = false;            // static_score clears the static threshold
  bool extra = false;                // admitted although e5 is below the floor
  double fused = 0;                  // the fused rank score
};

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_NOTE_SCORE_H_
