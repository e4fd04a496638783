/*
 * Spends a limited number of re-ranker reads on the notes with the best e5. Offers picks passages,
 * each tied to its note by index; RerankTop fetches their texts, scores those that are not empty
 * and writes the best score back to the note before calling PickPassages. The candidates are first
 * written to after the score count has been checked, so every earlier return leaves them as they
 * were.
 */
#include "reconcile/vecrank/rerank_top.h"

#include <algorithm>
#include <numeric>

#include "reconcile/vecrank/fusion.h"
#include "reconcile/vecrank/ranks.h"

namespace tavry::vecrank {

namespace {

struct Offer {
  // Index into cands, which must keep its order until the scores are written back.
  size_t note = 0;
  vault::PassageRef ref;
};

// The passages to score: each kept note's representative one, then further chunks while the
// vault is small.
std::vector<Offer> Offers(const std::vector<NoteScore>& cands, const PathForID& path_for_id) {
  std::vector<size_t> order(cands.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return ByE5(cands[a], cands[b]); });
  if (order.size() > kRerankNotes) order.resize(kRerankNotes);

  std::vector<Offer> offers;
  std::vector<std::pair<size_t, std::string>> known;  // note index, path
  for (size_t i : order) {
    std::optional<std::string> path = path_for_id(cands[i].id);
    // A note without a path uses up its place among the 20: the 21st does not move up.
    if (!path) continue;
    // The path is copied here before the next line moves it away.
    offers.push_back({i, {*path, cands[i].start, cands[i].end}});
    known.emplace_back(i, std::move(*path));
  }
  if (cands.size() >= kRerankNotes) return offers;

  struct More {
    size_t known = 0;
    const ChunkScore* ch = nullptr;
  };
  std::vector<More> more;
  for (size_t k = 0; k < known.size(); ++k) {
    const NoteScore& c = cands[known[k].first];
    for (const ChunkScore& ch : c.chunks) {
      if (ch.start != c.start || ch.end != c.end) more.push_back({k, &ch});
    }
  }
  // Stable, so chunks of equal e5 keep the notes' e5 order and then the record's order.
  std::stable_sort(more.begin(), more.end(),
                   [](const More& a, const More& b) { return a.ch->e5 > b.ch->e5; });
  for (const More& m : more) {
    if (offers.size() >= kRerankPassages) break;
    offers.push_back({known[m.known].first, {known[m.known].second, m.ch->start, m.ch->end}});
  }
  return offers;
}

}  // namespace

bool RerankTop(std::string_view query, std::vector<NoteScore>& cands, const RerankModels& models) {
  if (models.reranker == nullptr || !models.passage_texts || cands.empty()) return false;
  std::vector<Offer> offers = Offers(cands, models.path_for_id);
  if (offers.empty()) return false;

  std::vector<vault::PassageRef> refs;
  refs.reserve(offers.size());
  for (const Offer& o : offers) refs.push_back(o.ref);
  std::vector<std::string> read = models.passage_texts(refs);

  std::vector<std::string> texts;
  std::vector<ScoredPassage> scored;
  // texts and scored grow together, so score i belongs to scored[i] even after empty reads are
  // dropped.
  for (size_t i = 0; i < offers.size() && i < read.size(); ++i) {
    if (read[i].empty()) continue;
    texts.push_back(std::move(read[i]));
    scored.push_back({offers[i].note, offers[i].ref.start, offers[i].ref.end, 0});
  }
  if (texts.empty()) return false;

  base::Result<std::optional<std::vector<float>>> scores = models.reranker->TryScore(query, texts);
  if (!scores.ok() || !*scores || (*scores)->size() != texts.size()) return false;

  for (size_t i = 0; i < scored.size(); ++i) {
    scored[i].score = (**scores)[i];
    NoteScore& c = cands[scored[i].note];
    // The reranked test lets a first score below the default 0 count.
    if (!c.reranked || scored[i].score > c.rerank) {
      c.rerank = scored[i].score;
      c.reranked = true;
    }
  }
  PickPassages(cands, scored);
  return true;
}

}  // namespace tavry::vecrank
