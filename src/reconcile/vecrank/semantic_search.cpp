/*
 * Answers a text query with ranked vault notes and lists the notes related to a given one, from
 * vectors held in a cache. SearchVectors caps the query and takes one set of models; Answer then
 * embeds it, scores cached records inside cache_.Read, and ranks, re-ranks and fuses the copied
 * scores after that call returns. With no embedder it hands over to SearchStatic. NoteNeighbors
 * embeds nothing and compares stored vectors with each other. All these paths end in Hits, which
 * looks up paths and fits ranges to the text. Vectors of different models are not compared with
 * each other.
 */
#include "reconcile/vecrank/semantic_search.h"

#include <algorithm>
#include <limits>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "embed/vector.h"
#include "reconcile/vecrank/fusion.h"
#include "reconcile/vecrank/neighbor_rank.h"
#include "reconcile/vecrank/ranks.h"
#include "vlog/vlog.h"

namespace tavry::vecrank {

namespace {

// Record offsets come from other devices: never let one wrap negative.
int64_t Offset(uint64_t v) {
  // 2^63, cast directly, would come out as the lowest int64; here it becomes 2^63 - 1.
  return int64_t(std::min<uint64_t>(v, uint64_t(std::numeric_limits<int64_t>::max())));
}

bool ComparableStatic(const embed::Vector& a, const embed::Vector& b) {
  return !a.Zero() && a.Dims() == b.Dims();
}

// A query of no word the model knows embeds as zeros: it is like nothing to every note, and
// scoring it would let the re-ranker's guesses through as hits by meaning.
bool Blank(const embed::Vector& v) { return v.Zero() || v.scale == 0; }

bool IsTitle(const embed::ChunkVector& ch) { return ch.start == 0 && ch.end == 0; }

// Scores one record against the query vectors as the search box does.
NoteScore ScoreNote(const NoteID& id, const embed::NoteVectors& nv, const embed::Vector& q,
                    const embed::Vector* sq, const std::string& static_id) {
  NoteScore s{.id = id};
  s.chunks.reserve(nv.chunks.size());
  for (const embed::ChunkVector& ch : nv.chunks) {
    const float sim = embed::Similarity(ch.vec, q);
    // Strictly greater, so the earliest of equally good chunks gives the range.
    if (sim > s.e5) {
      s.e5 = sim;
      s.start = Offset(ch.start);
      s.end = Offset(ch.end);
    }
    // One entry per chunk in record order, so index i in the static loop below means the same
    // chunk.
    s.chunks.push_back({Offset(ch.start), Offset(ch.end), sim, kUnscored});
  }
  // Without a match in model id and dimensions has_static stays false and the note gets no static
  // score.
  if (sq != nullptr && !sq->Zero() && nv.static_id == static_id &&
      nv.static_dims == int64_t(sq->Dims())) {
    s.has_static = true;
    for (size_t i = 0; i < nv.chunks.size(); ++i) {
      // A chunk of another width keeps kUnscored; the note still counts as having static vectors.
      if (nv.chunks[i].svec.Dims() != sq->Dims()) continue;
      const float sim = embed::Similarity(nv.chunks[i].svec, *sq);
      s.static_score = std::max(s.static_score, sim);
      s.chunks[i].static_score = sim;
    }
  }
  return s;
}

// The largest static similarity between the non-title chunks of `nv` and `targets`, with the
// candidate chunk that gave it.
float BestStatic(const embed::NoteVectors& nv,
                 const std::vector<const embed::ChunkVector*>& targets,
                 const embed::ChunkVector** at) {
  // With nothing comparable the result stays at -2 and at is not written, so the caller's initial
  // pointer remains.
  float best = kUnscored;
  for (const embed::ChunkVector& ch : nv.chunks) {
    if (IsTitle(ch)) continue;
    for (const embed::ChunkVector* t : targets) {
      if (IsTitle(*t) || !ComparableStatic(ch.svec, t->svec)) continue;
      const float sim = embed::Similarity(ch.svec, t->svec);
      if (sim > best) {
        best = sim;
        if (at != nullptr) *at = &ch;
      }
    }
  }
  return best;
}

std::vector<const embed::ChunkVector*> Targets(const embed::NoteVectors& nv) {
  std::vector<const embed::ChunkVector*> out;
  // These pointers go into nv and hold only while the record does; NoteNeighbors uses them inside
  // its Read call.
  for (size_t i : TargetChunks(nv.chunks.size())) out.push_back(&nv.chunks[i]);
  return out;
}

}  // namespace

std::string_view CapQuery(std::string_view query) {
  // pos moves by whole characters, so the cut does not split a multi-byte one. The result is a
  // view into the caller's text.
  size_t pos = 0;
  for (size_t n = 0; n < kMostQueryChars && pos < query.size(); ++n) {
    pos += base::DecodeRune(query, pos).width;
  }
  return query.substr(0, pos);
}

SearchAnswer SemanticSearch::SearchVectors(std::string_view query, int limit) {
  const int64_t start = clock_();
  SearchAnswer a = Answer(CapQuery(query), limit, cache_.Models());
  vlog::Debugf("[search] semantic leg: {} in {}ms ({} hit(s))", a.label, clock_() - start,
               a.hits.size());
  return a;
}

SearchAnswer SemanticSearch::Answer(std::string_view query, int limit, const SearchModels& m) {
  SearchAnswer a{.label = "declined"};
  // Each early return here carries only a label with the reason and leaves answered at its
  // default.
  if (!m.embedder && !m.static_model) return {.label = "no model on this device"};
  if (!vault_.settled()) return {.label = "the vault has not settled"};
  if (!m.embedder) {
    a = SearchStatic(*m.static_model, query, limit);
    // SearchStatic leaves the label empty on success and fills it when it declines.
    if (a.label.empty()) {
      a.answered = true;
      a.label = "answered (static only)";
    }
    return a;
  }

  const std::vector<std::string> text = {m.embedder->GetPrefixes().query + std::string(query)};
  base::Result<std::vector<std::vector<float>>> embedded = std::vector<std::vector<float>>();
  // An embedder that also offers TryEmbed can report being busy: ok without a value. That ends the
  // search at once, while an error goes on to the shared check below.
  if (auto* tryer = dynamic_cast<embed::TryEmbedder*>(m.embedder.get())) {
    auto tried = tryer->TryEmbed(text);
    if (tried.ok() && !*tried) return {.label = "the model is busy with the backfill"};
    embedded = tried.ok() ? base::Result<std::vector<std::vector<float>>>(**std::move(tried))
                          : base::Result<std::vector<std::vector<float>>>(tried.error());
  } else {
    embedded = m.embedder->Embed(text);
  }
  if (!embedded.ok()) return {.label = "the query would not embed: " + embedded.error().Text()};
  // One text went in, so exactly one vector must come back before it is indexed.
  if (embedded->size() != 1) return {.label = "the query would not embed"};
  const embed::Vector q = embed::Quantize((*embedded)[0]);
  if (Blank(q)) return {.label = "the query's vector is empty"};

  const std::string model_id = m.embedder->ModelID();
  // Counted in characters after trimming, so padding does not lift a short query over the limit. A
  // shorter query gets neither static scores nor re-ranking.
  const bool ranked_query = base::RuneCount(base::TrimSpace(query)) >= kFewestRankedChars;
  std::optional<embed::Vector> sq;
  std::string static_id;
  if (ranked_query && m.static_model) {
    // The static model reads the bare query; the prefix goes only to the embedder.
    sq = m.static_model->Embed(query);
    static_id = m.static_model->ModelID();
  }

  std::vector<NoteScore> cands;
  bool empty = false;
  cache_.Read([&](const Records& all) {
    // Looks at the whole cache, so records that are all from another model do not count as nothing
    // embedded: cands is then empty and the search goes on.
    empty = all.empty();
    for (const auto& [id, nv] : all) {
      if (nv.model_id != model_id || nv.dims != int64_t(q.Dims())) continue;
      cands.push_back(ScoreNote(id, nv, q, sq ? &*sq : nullptr, static_id));
    }
  });
  if (empty) return {.label = "nothing embedded yet"};

  std::string label = "e5";
  if (ranked_query) {
    // The label names the steps that took effect, for example answered (e5+static+rerank). When
    // RerankTop returns false, fusion goes on with the candidates as they were.
    if (RankStatic(cands)) label += "+static";
    RerankModels rm{m.reranker.get(), m.passage_texts, vault_.path_for_id};
    if (RerankTop(query, cands, rm)) label += "+rerank";
  }
  a.hits = Hits(AdmitAndFuse(std::move(cands)), limit, true, false);
  a.answered = true;
  a.label = "answered (" + label + ")";
  return a;
}

SearchAnswer SemanticSearch::SearchStatic(const embed::StaticEmbedder& model,
                                          std::string_view query, int limit) {
  const embed::Vector sq = model.Embed(query);
  if (Blank(sq)) return {.label = "the query has no word the static model reads"};
  const std::string static_id = model.ModelID();
  std::vector<NoteScore> cands;
  cache_.Read([&](const Records& all) {
    for (const auto& [id, nv] : all) {
      if (nv.static_id != static_id || nv.static_dims != int64_t(sq.Dims())) continue;
      NoteScore s{.id = id, .has_static = true};
      for (const embed::ChunkVector& ch : nv.chunks) {
        // A record with no chunk of the query's width stays at -2 and falls below the floor in
        // AdmitStatic.
        if (ch.svec.Dims() != sq.Dims()) continue;
        const float sim = embed::Similarity(ch.svec, sq);
        if (sim > s.static_score) {
          s.static_score = sim;
          s.start = Offset(ch.start);
          s.end = Offset(ch.end);
        }
      }
      cands.push_back(std::move(s));
    }
  });
  // Here a cache filled only by other static models counts as empty too, unlike in Answer.
  if (cands.empty()) return {.label = "nothing embedded yet"};
  return {.hits = Hits(AdmitStatic(std::move(cands)), limit, true, true)};
}

std::optional<std::vector<vault::VectorHit>> SemanticSearch::NoteNeighbors(const NoteID& id,
                                                                           int limit) {
  const SearchModels m = cache_.Models();
  std::optional<std::vector<vault::VectorHit>> out;
  cache_.Read([&](const Records& all) {
    auto it = all.find(id);
    // out stays nullopt for an unknown note or one without chunks; a known note with no relations
    // gives an empty list instead.
    if (it == all.end() || it->second.chunks.empty()) return;
    const embed::NoteVectors& target = it->second;
    const std::vector<const embed::ChunkVector*> targets = Targets(target);

    if (!m.embedder && m.static_model) {
      std::vector<NoteScore> kept;
      // Checked once against the current model, so comparing the others with target.static_id is
      // enough below.
      if (target.static_id == m.static_model->ModelID()) {
        for (const auto& [other, nv] : all) {
          if (other == id || nv.static_id != target.static_id) continue;
          const embed::ChunkVector* at = nullptr;
          NoteScore s{
              .id = other, .static_score = BestStatic(nv, targets, &at), .has_static = true};
          if (at != nullptr) {
            s.start = Offset(at->start);
            s.end = Offset(at->end);
          }
          // An unscored note, at -2, drops out here as well.
          if (s.static_score >= kStaticOnlyRelated) kept.push_back(std::move(s));
        }
        std::sort(kept.begin(), kept.end(), ByStatic);
      }
      out = Hits(kept, limit, false, true);
      return;
    }

    const bool statics = m.static_model && target.static_id == m.static_model->ModelID();
    std::vector<NoteScore> cands;
    for (const auto& [other, nv] : all) {
      // Stored vectors suffice, so this part also runs with no model loaded at all. What counts is
      // that both records name the same model and dimensions.
      if (other == id || nv.model_id != target.model_id || nv.dims != target.dims) continue;
      NoteScore s{.id = other};
      for (const embed::ChunkVector& ch : nv.chunks) {
        for (const embed::ChunkVector* t : targets) {
          // Up to four targets meet each chunk: a candidate of 6 chunks takes at most 24
          // comparisons. Title chunks take part here, though BestStatic skips them.
          const float sim = embed::Similarity(ch.vec, t->vec);
          if (sim > s.e5) {
            s.e5 = sim;
            s.start = Offset(ch.start);
            s.end = Offset(ch.end);
          }
        }
      }
      if (statics && nv.static_id == target.static_id) {
        s.has_static = true;
        s.static_score = BestStatic(nv, targets, nullptr);
      }
      cands.push_back(std::move(s));
    }
    out = Hits(FuseNeighbors(std::move(cands)), limit, false, false);
  });
  return out;
}

std::vector<vault::VectorHit> SemanticSearch::Hits(const std::vector<NoteScore>& ranked, int limit,
                                                   bool cut_first, bool static_score) {
  // With cut_first the limit applies before paths are looked up, so notes without one shorten the
  // list; otherwise later notes fill in. For limit 2 and ranked A (no path), B, C the first way
  // gives B, the second B and C. A limit of 0 or less cuts nothing.
  size_t n = ranked.size();
  if (cut_first && limit > 0) n = std::min(n, size_t(limit));
  std::vector<vault::VectorHit> hits;
  for (size_t i = 0; i < n; ++i) {
    if (!cut_first && limit > 0 && hits.size() >= size_t(limit)) break;
    const NoteScore& s = ranked[i];
    std::optional<std::string> path = vault_.path_for_id(s.id);
    if (!path) continue;
    vault::VectorHit hit{.rel_path = *std::move(path),
                         .score = static_score ? s.static_score : float(s.fused)};
    // Ranges come from records other devices wrote: keep them inside the text they point into.
    if (std::optional<std::string> text = vault_.indexed_text(s.id)) {
      embed::ChunkVector range;
      // Negative values go to 0 before the cast, which would turn -1 into a huge offset.
      range.start = uint64_t(std::max<int64_t>(s.start, 0));
      range.end = uint64_t(std::max<int64_t>(s.end, 0));
      std::string_view slice = range.SliceOf(*text);
      if (!slice.empty()) {
        // slice views text, so the pointer difference is its byte offset there. An empty slice
        // leaves the hit's range at its default.
        hit.start = slice.data() - text->data();
        hit.end = hit.start + int64_t(slice.size());
      }
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace tavry::vecrank
