/*
 * Decides which notes of a semantic search are kept, in what order, and which passage stands for
 * each. RankStatic goes before AdmitAndFuse, which reads the static_ok flags it leaves.
 * PickPassages uses the same rank shares on single passages; its note indexes refer to the
 * candidate list as passed, so reordering that list in between would break them.
 */
#include "reconcile/vecrank/fusion.h"

#include <algorithm>

#include "reconcile/vecrank/ranks.h"

namespace tavry::vecrank {

float RelatedFloor(const std::vector<float>& values) {
  if (values.size() < kFewestForMedian) return kLowestFloor;
  return std::max(kLowestFloor, UpperMedian(values) + kFloorMargin);
}

bool RankStatic(std::vector<NoteScore>& cands) {
  std::vector<float> values;
  for (const NoteScore& c : cands) {
    if (c.has_static) values.push_back(c.static_score);
  }
  if (values.empty()) return false;
  // With fewer than 8 scores this value stays, so scores below 2.0 leave static_ok false although
  // the function returns true.
  float threshold = kStaticUnreachable;
  if (values.size() >= kFewestForMedian) threshold = UpperMedian(std::move(values)) + kStaticMargin;
  for (NoteScore& c : cands) c.static_ok = c.has_static && c.static_score >= threshold;
  return true;
}

std::vector<NoteScore> AdmitAndFuse(std::vector<NoteScore> cands) {
  std::vector<float> e5s;
  e5s.reserve(cands.size());
  for (const NoteScore& c : cands) e5s.push_back(c.e5);
  const float floor = RelatedFloor(e5s);

  // Ranks are taken over all candidates before any is rejected or moved out, so rejected notes
  // still occupy ranks.
  const std::vector<int> e5_rank = RanksBy(cands, &NoteScore::e5);
  const std::vector<int> static_rank =
      RanksBy(cands, &NoteScore::static_score, [](const NoteScore& c) { return c.has_static; });
  const std::vector<int> rerank_rank =
      RanksBy(cands, &NoteScore::rerank, [](const NoteScore& c) { return c.reranked; });

  std::vector<NoteScore> admitted;
  for (size_t i = 0; i < cands.size(); ++i) {
    NoteScore& c = cands[i];
    const bool above = c.e5 >= floor;
    if (!above && !c.static_ok && !(c.reranked && c.rerank >= kLowestRerank)) continue;
    c.extra = !above;
    // Rank 0 means not counted and adds nothing: e5 rank 2, no static score and re-ranker rank 1
    // give 1/62 + 1/61.
    c.fused = RankShare(e5_rank[i]) + RankShare(static_rank[i]) + RankShare(rerank_rank[i]);
    admitted.push_back(std::move(c));
  }
  std::sort(admitted.begin(), admitted.end(), ByFused);

  std::vector<NoteScore> kept;
  size_t extras = 0;
  for (NoteScore& c : admitted) {
    // The list is sorted, so the first two extras are the best ones. Later extras are skipped
    // without ending the loop, because notes above the floor may follow; only extras advance the
    // counter.
    if (c.extra && extras++ >= kMostExtras) continue;
    kept.push_back(std::move(c));
  }
  return kept;
}

namespace {

struct Read {
  size_t note = 0;
  int64_t start = 0;
  int64_t end = 0;
  float e5 = kUnscored;
  float static_score = kUnscored;
  float rr = 0;
  double fused = 0;
};

// Adds 1/(p + 61) to the read at each position p of the stable descending order by `value`.
void FuseBy(std::vector<Read>& reads, float Read::*value) {
  std::vector<size_t> order(reads.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability lets the earlier passage win a tie.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return reads[a].*value > reads[b].*value; });
  for (size_t p = 0; p < order.size(); ++p) reads[order[p]].fused += RankShare(int(p) + 1);
}

}  // namespace

void PickPassages(std::vector<NoteScore>& cands, const std::vector<ScoredPassage>& passages) {
  std::vector<Read> reads;
  std::vector<int> per_note(cands.size(), 0);
  for (const ScoredPassage& p : passages) {
    // Drops empty ranges, such as a title's 0..0, and checks the index before it is used on cands.
    if (p.start >= p.end || p.note >= cands.size()) continue;
    Read r{.note = p.note, .start = p.start, .end = p.end, .rr = p.score};
    // A passage matching no chunk keeps kUnscored, yet still takes a place in both orders.
    for (const ChunkScore& ch : cands[p.note].chunks) {
      if (ch.start == p.start && ch.end == p.end) {
        r.e5 = ch.e5;
        r.static_score = ch.static_score;
      }
    }
    per_note[p.note]++;
    reads.push_back(r);
  }
  // The orders span the passages of all notes together, not each note's own.
  FuseBy(reads, &Read::e5);
  FuseBy(reads, &Read::static_score);
  FuseBy(reads, &Read::rr);

  // Pointers into `reads` stay valid because it no longer grows.
  std::vector<const Read*> best(cands.size(), nullptr);
  for (const Read& r : reads) {
    if (best[r.note] == nullptr || r.fused > best[r.note]->fused) best[r.note] = &r;
  }
  for (size_t i = 0; i < cands.size(); ++i) {
    // A count of two or more also guarantees that best[i] is set.
    if (per_note[i] < 2) continue;
    cands[i].start = best[i]->start;
    cands[i].end = best[i]->end;
  }
}

}  // namespace tavry::vecrank
