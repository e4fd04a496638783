/*
 * Turns a question into ranked, numbered pieces of note text. Passages searches the whole vault
 * and keeps one chunk per note, while NotePassages ranks the chunks of a single note and puts the
 * chosen ones back in text order. Both weigh the question's terms with WeightsOf, rate chunks with
 * Score and cut the list with Take. PassageTexts goes the other way, from a note and span to text,
 * and finds a chunk again only if Split cuts the text as it did before, so the Split arguments
 * must stay alike in all three.
 */
#include "vault/passages.h"

#include <algorithm>
#include <cmath>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "notechunk/notechunk.h"
#include "notefile/notefile.h"
#include "textindex/fold.h"
#include "vault/internal/link_index.h"
#include "vault/internal/search_names.h"
#include "vault/vault.h"
#include "vaultsearch/query.h"

namespace tavry::vault {

namespace {

constexpr int kDefaultPassages = 8;
constexpr int64_t kDefaultBudget = 1400;

struct Weighted {
  std::string term;
  double weight;
};

// `n` is a double so that the ratios built from it, such as n / 3, are not cut to whole numbers.
struct Weights {
  std::vector<Weighted> terms;
  double n = 0;  // notes in the index
};

// Gives a term a higher weight the fewer notes hold it: ln((n + 1) / (df + 1) + 1). With 15 notes,
// a term found in 3 weighs ln(16 / 4 + 1) = 1.61 and one found in 2 weighs 1.85. The added ones
// avoid a division by zero and keep the weight above zero.
Weights WeightsOf(const textindex::Index& index, const std::vector<std::string>& terms) {
  Weights w;
  w.n = static_cast<double>(index.Len());
  uint64_t mask = internal::Discriminating(index, terms);
  // The mask has one bit per term, so terms past the 64th are ignored; a shift by 64 or more would
  // be undefined.
  for (size_t i = 0; i < terms.size() && i < 64; i++) {
    if (!(mask & (uint64_t{1} << i))) continue;
    // A term repeated in the question counts once, or it would inflate the sum in Score.
    if (std::any_of(w.terms.begin(), w.terms.end(),
                    [&](const Weighted& t) { return t.term == terms[i]; }))
      continue;
    double df = static_cast<double>(index.DocFreq(terms[i]));
    w.terms.push_back({terms[i], std::log((w.n + 1) / (df + 1) + 1)});
  }
  return w;
}

// The strongest weight and the sum of the weights of the terms in a chunk's folded text.
std::pair<double, double> Score(const Weights& w, const notechunk::Chunk& c, double top) {
  std::string folded = textindex::Fold(c.text);
  double sum = top;
  for (const auto& t : w.terms) {
    // A plain substring test: "bread" also matches inside "breadth", and several occurrences in a
    // chunk add the weight once.
    if (folded.find(t.term) == std::string::npos) continue;
    sum += t.weight;
    top = std::max(top, t.weight);
  }
  return {top, sum};
}

// Leaves `id` at 0, since the number is known only after Take has chosen. Rune offsets count the
// characters before the byte offset: after "é" and a line feed the byte offset is 3 and the rune
// offset 2.
Passage PassageOf(const std::string& rel, const std::string& title, std::string_view text,
                  const notechunk::Chunk& c) {
  Passage p;
  p.rel_path = rel;
  p.title = title;
  p.start = static_cast<int64_t>(c.start);
  p.end = static_cast<int64_t>(c.end);
  p.rune_start = static_cast<int64_t>(base::RuneCount(text.substr(0, c.start)));
  p.rune_end = static_cast<int64_t>(base::RuneCount(text.substr(0, c.end)));
  p.text = c.text;
  return p;
}

// Takes passages in order up to the count, each while the running tokens stay within the budget
// (the first one always).
std::vector<size_t> Take(const std::vector<const Passage*>& ordered, const PageOptions& opts) {
  size_t most = opts.max_passages < 1 ? kDefaultPassages : static_cast<size_t>(opts.max_passages);
  int64_t budget = opts.budget < 1 ? kDefaultBudget : opts.budget;
  std::vector<size_t> out;
  int64_t used = 0;
  for (size_t i = 0; i < ordered.size() && out.size() < most; i++) {
    int64_t k = notechunk::ApproxTokens(ordered[i]->text);
    // Skips rather than stops, so a shorter passage further down can still fit. With a budget of
    // 12 and 9 tokens used, one of 5 is passed over and a later one of 3 is taken.
    if (!out.empty() && used + k > budget) continue;
    used += k;
    out.push_back(i);
  }
  return out;
}

std::string TitleOr(const std::map<std::string, std::string>& titles, const std::string& rel,
                    std::string fallback) {
  // An empty title counts as missing, so the fallback applies to it too.
  auto it = titles.find(rel);
  return it != titles.end() && !it->second.empty() ? it->second : fallback;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Passage& p) {
  w.BeginObject().Field("id", p.id).Field("relPath", p.rel_path).Field("title", p.title);
  w.Field("start", p.start)
      .Field("end", p.end)
      .Field("runeStart", p.rune_start)
      .Field("runeEnd", p.rune_end);
  w.Field("text", p.text).EndObject();
}

base::Result<std::vector<Passage>> AssistantPassages::Passages(std::string_view question,
                                                               const PageOptions& opts) const {
  TAVRY_ASSIGN_OR_RETURN(auto results, vault_.search().Search(question));
  vaultsearch::ParsedQuery q = vaultsearch::ParseQuery(question);
  Weights w = WeightsOf(*vault_.search().ContentIndex(), q.terms);
  // The weight of a term held by exactly one note, given to a chunk that the semantic search
  // points at, so that it competes with rare words.
  double v = std::log((w.n + 1) / 2 + 1);
  std::map<std::string, std::pair<int64_t, int64_t>> spans;
  if (!q.words.empty()) {
    std::string text;
    for (const auto& word : q.words) text += (text.empty() ? "" : " ") + word;
    if (auto hits = vault_.providers().SearchVectors(text, kVectorLimit)) {
      // try_emplace keeps the first hit of a note; later hits for the same path are ignored.
      for (const auto& h : *hits) spans.try_emplace(h.rel_path, h.start, h.end);
    }
  }
  struct Candidate {
    Passage p;
    double top, sum;
    size_t rank;
  };
  std::vector<Candidate> cands;
  auto titles = vault_.Titles();
  for (size_t r = 0; r < results.size(); r++) {
    const SearchResult& res = results[r];
    if (res.is_dir || (opts.keep && !opts.keep(res.rel_path))) continue;
    auto text = vault_.notes().IndexableContent(res.rel_path);
    // A note that cannot be read or is blank is left out instead of failing the whole question.
    if (!text.ok() || base::TrimSpace(*text).empty()) continue;
    std::string title = TitleOr(titles, res.rel_path, res.name);
    auto span = spans.find(res.rel_path);
    const notechunk::Chunk* best = nullptr;
    double best_top = 0, best_sum = 0;
    auto chunks = notechunk::Split(*text, title, 0, nullptr);
    for (const auto& c : chunks) {
      if (c.body.empty()) continue;
      // Half-open ranges must overlap: a span of 10 to 20 touches a chunk from 15 to 30, but not
      // one from 20 to 30. An empty span matches nothing.
      bool near = span != spans.end() && span->second.first < span->second.second &&
                  static_cast<int64_t>(c.start) < span->second.second &&
                  span->second.first < static_cast<int64_t>(c.end);
      auto [top, sum] = Score(w, c, near ? v : 0);
      // Strict comparisons keep the earliest chunk on a full tie. `best` points into `chunks`, so
      // PassageOf has to copy from it before this iteration ends.
      if (!best || top > best_top || (top == best_top && sum > best_sum)) {
        best = &c;
        best_top = top;
        best_sum = sum;
      }
    }
    // A zero score drops the note only if there were weighted terms to match.
    if (!best || (best_sum == 0 && !w.terms.empty())) continue;
    cands.push_back({PassageOf(res.rel_path, title, *text, *best), best_top, best_sum, r});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.top != b.top) return a.top > b.top;
    if (a.sum != b.sum) return a.sum > b.sum;
    return a.rank < b.rank;
  });
  // The weight of a term held by a third of the notes. With 15 notes it is ln(16 / 6 + 1) = 1.30,
  // so a term in 5 notes falls on the limit and is refused. Only the first candidate is tested;
  // weaker ones behind it stay.
  double threshold = std::log((w.n + 1) / (w.n / 3 + 1) + 1);
  if (!cands.empty() && cands[0].top <= threshold) return std::vector<Passage>{};
  // Holds pointers into `cands`, which must not grow or be reordered from here on.
  std::vector<const Passage*> ordered;
  for (const auto& c : cands) ordered.push_back(&c.p);
  std::vector<Passage> out;
  for (size_t i : Take(ordered, opts)) {
    out.push_back(cands[i].p);
    out.back().id = static_cast<int64_t>(out.size());
  }
  return out;
}

base::Result<std::vector<Passage>> AssistantPassages::NotePassages(std::string_view rel,
                                                                   std::string_view question,
                                                                   const PageOptions& opts) const {
  std::string path(rel);
  TAVRY_ASSIGN_OR_RETURN(std::string text, vault_.notes().IndexableContent(path));
  std::string title = TitleOr(vault_.Titles(), path, internal::NoteTitle(text));
  Weights w = WeightsOf(*vault_.search().ContentIndex(), vaultsearch::ParseQuery(question).terms);
  struct Candidate {
    Passage p;
    double score;
    size_t order;
  };
  std::vector<Candidate> cands;
  for (const auto& c : notechunk::Split(text, title, 0, nullptr)) {
    if (c.body.empty()) continue;
    // `order` is the chunk's place among those with a body, kept because the sort below loses it.
    cands.push_back({PassageOf(path, title, text, c), Score(w, c, 0).second, cands.size()});
  }
  // Chunks without a match stay in the list with score 0. Being stable, the sort leaves equal
  // scores in text order, so a question that matches nothing yields the note's first chunks.
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<const Passage*> ordered;
  for (const auto& c : cands) ordered.push_back(&c.p);
  std::vector<size_t> taken = Take(ordered, opts);
  // `taken` holds positions in the sorted list, so text order has to be looked up through `order`.
  std::sort(taken.begin(), taken.end(),
            [&](size_t a, size_t b) { return cands[a].order < cands[b].order; });
  std::vector<Passage> out;
  for (size_t i : taken) {
    out.push_back(cands[i].p);
    out.back().id = static_cast<int64_t>(out.size());
  }
  return out;
}

std::vector<std::string> AssistantPassages::PassageTexts(
    const std::vector<PassageRef>& refs) const {
  auto titles = vault_.Titles();
  auto index = vault_.search().ContentIndex();
  std::vector<std::string> out;
  for (const auto& ref : refs) {
    std::string title = TitleOr(titles, ref.rel_path, notefile::BaseName(ref.rel_path));
    // An empty span stands for the note's title and is answered without checking that the note
    // exists.
    if (ref.start == ref.end) {
      out.push_back(title);
      continue;
    }
    auto text = index->Text(ref.rel_path);
    std::string found;
    if (text) {
      for (const auto& c : notechunk::Split(*text, title, 0, nullptr)) {
        if (static_cast<int64_t>(c.start) == ref.start && static_cast<int64_t>(c.end) == ref.end) {
          found = c.text;
          break;
        }
      }
      // A span that is no chunk is cut straight from the text, under the title alone without a
      // heading path. The bounds are checked before the casts, as a negative offset would become a
      // huge size_t.
      if (found.empty() && 0 <= ref.start && ref.start < ref.end &&
          ref.end <= static_cast<int64_t>(text->size())) {
        found =
            title + "\n\n" +
            text->substr(static_cast<size_t>(ref.start), static_cast<size_t>(ref.end - ref.start));
      }
    }
    // Pushed even when empty, so that the answers line up with `refs` one to one.
    out.push_back(std::move(found));
  }
  return out;
}

}  // namespace tavry::vault
