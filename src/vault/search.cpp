// The search box: candidates from note and folder names, the text index and the semantic search,
// fused by reciprocal rank with a coverage bonus, then filtered by the query's operators.
#include "vault/search.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "base/path.h"
#include "notefile/notefile.h"
#include "textindex/fold.h"
#include "textindex/snippet.h"
#include "vault/internal/link_index.h"
#include "vault/internal/search_frame.h"
#include "vault/internal/search_names.h"
#include "vault/vault.h"
#include "vaultsearch/operator_filters.h"
#include "vaultsearch/query.h"
#include "vlog/vlog.h"

namespace tavry::vault {

namespace {

using vaultsearch::ParsedQuery;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxResults = 200;
constexpr size_t kMaxRelated = 10;
constexpr std::string_view kImageSeparator = "\xE2\x81\xA3";  // U+2063

struct Candidate {
  SearchResult res;
  std::optional<int64_t> mod;
  int name_score = 0;
  uint64_t matched = 0;
  uint64_t body_mask = 0;
  int name_rank = 0, body_rank = 0, vec_rank = 0;
  int64_t vec_start = 0, vec_end = 0;
  int coverage = 0;
  bool full = false;
  double fused = 0;
  bool exact_title = false;
};

bool HasOperator(const ParsedQuery& q) {
  return !q.in.empty() || q.kind != vaultsearch::KindFilter::kAny || q.updated ||
         !q.mentions.empty() || !q.comments.empty() || !q.by.empty() || !q.tasks.empty() || q.due ||
         q.planned || !q.graph.empty() || !q.props.empty();
}

// Competition ranks (1, 2, 2, 4) over a list already in order; `same` tells ties apart.
template <typename T, typename Same, typename Set>
void CompetitionRanks(const std::vector<T>& ordered, Same same, Set set) {
  int rank = 0;
  for (size_t i = 0; i < ordered.size(); i++) {
    if (i == 0 || !same(ordered[i - 1], ordered[i])) rank = static_cast<int>(i) + 1;
    set(ordered[i], rank);
  }
}

std::optional<int64_t> DirModTime(const std::string& abs) {
  struct stat st;
  if (lstat(abs.c_str(), &st) != 0) return std::nullopt;
  return int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

int64_t Runes(std::string_view s) {
  return std::count_if(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

int64_t Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// One run of the search box, in its steps: gather candidates by name, body and meaning, rank them,
// then filter them in rank order and give each kept one its snippet.
class SearchRun {
 public:
  // With `intersect`, a search of several words starts from the notes holding them all.
  SearchRun(const Vault& vault, const ParsedQuery& q, bool intersect)
      : v_(vault), q_(q), words_(internal::SearchWords(q.terms)) {
    for (const auto& t : q.terms) whole_ += (whole_.empty() ? "" : " ") + t;
    intersect_ = intersect && words_.size() >= 2;
  }

  base::Result<std::vector<SearchResult>> Results() {
    if (words_.empty() && q_.phrases.empty() && !HasOperator(q_)) {
      return std::vector<SearchResult>{};
    }
    t0_ = Clock::now();
    notes_ = v_.notes().ListNotes();
    t_list_ = t_folders_ = t_index_ = t_titles_ = t_names_ = t_body_ = t_end_ = Clock::now();
    base::Result<void> gathered = Gather();
    if (!gathered.ok()) {
      t_folders_ = Clock::now();
      Report();
      return gathered.error();
    }
    std::vector<Candidate*> ranked = Rank();
    std::vector<SearchResult> out = FilterAndSnippet(ranked);
    if (partial_left_ && !PartialHitsRankAfterResults()) {
      return SearchRun(v_, q_, false).Results();
    }
    t_end_ = Clock::now();
    Report();
    return out;
  }

 private:
  // ---- gather ----
  base::Result<void> Gather() {
    TAVRY_ASSIGN_OR_RETURN(frame_, v_.SearchFrameOf(notes_));
    t_folders_ = Clock::now();
    index_ = v_.ContentIndexOf(notes_);
    t_index_ = Clock::now();
    disc_ = internal::Discriminating(*index_, words_);
    size_t n_words = std::min<size_t>(words_.size(), 64);
    all_words_ = n_words == 64 ? ~uint64_t{0} : (uint64_t{1} << n_words) - 1;
    GatherFolders();
    t_titles_ = Clock::now();
    GatherNoteNames();
    t_names_ = Clock::now();
    GatherBodyHits();
    t_body_ = Clock::now();
    GatherRelated();
    if (partial_left_) RankPartialCandidates();
    return base::Ok();
  }

  void GatherFolders() {
    for (const internal::SearchFrame::Named& folder : frame_->folders) {
      // Plain variables: a lambda cannot capture structured bindings everywhere this builds.
      std::pair<int, uint64_t> match = internal::NameMatch(folder.folded, folder.terms, words_);
      int score = match.first;
      uint64_t mask = match.second;
      if (mask == 0) continue;
      Take(*folder.path, [&](Candidate& c) {
        c.res.is_dir = true;
        c.res.name = folder.name;
        c.name_score = score + 50;
        c.matched = mask;
        c.exact_title = folder.folded == whole_;
        auto abs = v_.Abs(*folder.path);
        c.mod = abs.ok() ? DirModTime(*abs) : std::nullopt;
      });
    }
  }

  // A path listed twice is known by its last entry, and walked for each.
  void GatherNoteNames() {
    for (const internal::SearchFrame::Named& listed : frame_->notes) {
      const std::string& path = *listed.path;
      if (words_.empty()) {
        TakeNote(path);
        continue;
      }
      const internal::SearchFrame::Named& known = *frame_->Note(path);
      auto [score, mask] = internal::NameMatch(known.folded, known.terms, words_);
      if (mask == 0) continue;
      Candidate& c = TakeNote(path);
      c.name_score = score + ((mask & all_words_) == all_words_ ? 50 : 0);
      c.matched = mask;
      c.exact_title = known.folded == whole_;
    }
  }

  // Notes holding only some of the words are left unscored when enough hold them all; ranked
  // after every one that does, they can only matter where PartialHitsCannotShow cannot rule them
  // out.
  void GatherBodyHits() {
    std::vector<textindex::Hit> hits;
    if (intersect_) {
      bool others = false;
      hits = index_->SearchEvery(words_, &others);
      // Too few hold them all to fill the results: the others are wanted anyway.
      if (others && hits.size() < kMaxResults) {
        hits = index_->Search(words_);
      } else {
        partial_left_ = others;
      }
    } else {
      hits = index_->Search(words_);
    }
    full_hits_ = static_cast<int>(hits.size());
    CompetitionRanks(
        hits,
        [](const textindex::Hit& a, const textindex::Hit& b) {
          return a.coverage == b.coverage && a.score == b.score;
        },
        [&](const textindex::Hit& h, int rank) {
          Candidate& c = TakeNote(h.path);
          c.body_mask = h.matched;
          c.body_rank = rank;
        });
  }

  // The semantic search, asked with the words as typed; an exact query takes none of its hits.
  void GatherRelated() {
    auto vectors = v_.Get(&Providers::vectors);
    if (q_.words.empty() || !vectors) return;
    std::string text;
    for (const auto& w : q_.words) text += (text.empty() ? "" : " ") + w;
    auto vhits = vectors->SearchVectors(text, kVectorLimit);
    if (!vhits || q_.exact) return;
    CompetitionRanks(
        *vhits, [](const VectorHit& a, const VectorHit& b) { return a.score == b.score; },
        [&](const VectorHit& h, int rank) {
          Candidate& c = TakeNote(h.rel_path);
          c.vec_rank = rank;
          c.vec_start = h.start;
          c.vec_end = h.end;
        });
  }

  // Candidates by name or meaning that hold only some of the words get the body rank and words
  // a search scoring every note gives them.
  void RankPartialCandidates() {
    std::vector<std::string> unranked;
    for (const Candidate& c : list_) {
      if (!c.res.is_dir && c.body_rank == 0) unranked.push_back(c.res.rel_path);
    }
    for (const textindex::RankedHit& r : index_->RankAmongAll(unranked, words_)) {
      Candidate& c = list_[by_path_.at(r.hit.path)];
      c.body_mask = r.hit.matched;
      c.body_rank = r.rank;
    }
  }

  Candidate& Take(const std::string& path, const std::function<void(Candidate&)>& init) {
    auto [it, fresh] = by_path_.try_emplace(path, list_.size());
    if (fresh) {
      list_.emplace_back();
      list_.back().res.rel_path = path;
      init(list_.back());
    }
    return list_[it->second];
  }

  Candidate& TakeNote(const std::string& path) {
    return Take(path, [&](Candidate& c) {
      const internal::SearchFrame::Named* k = frame_->Note(path);
      c.res.name = k != nullptr ? k->name : notefile::BaseName(path);
      if (k != nullptr) c.mod = k->mod;
    });
  }

  // ---- rank ----
  // Reciprocal rank fusion of the name, body and meaning ranks with a bonus for the share of
  // discriminating words covered; an exact title first, then full coverage.
  std::vector<Candidate*> Rank() {
    RankNames();
    int g = std::popcount(disc_);
    std::vector<Candidate*> ranked;
    for (auto& c : list_) {
      uint64_t both = c.matched | c.body_mask;
      c.coverage = std::popcount(disc_ ? both & disc_ : both);
      if (!words_.empty() && c.coverage == 0 && c.name_score == 0 && c.vec_rank == 0) continue;
      c.full = g >= 1 && c.coverage == g;
      c.fused = RankFusion(c.name_rank, c.body_rank, c.vec_rank, c.coverage, g);
      ranked.push_back(&c);
    }
    kept_ = static_cast<int>(ranked.size());
    std::sort(ranked.begin(), ranked.end(), [](const Candidate* a, const Candidate* b) {
      if (a->exact_title != b->exact_title) return a->exact_title;
      if (a->full != b->full) return a->full;
      if (a->fused != b->fused) return a->fused > b->fused;
      if (a->res.is_dir != b->res.is_dir) return !a->res.is_dir;
      int64_t am = a->mod.value_or(INT64_MIN), bm = b->mod.value_or(INT64_MIN);
      if (am != bm) return am > bm;
      return a->res.rel_path < b->res.rel_path;
    });
    return ranked;
  }

  static double RankFusion(int name_rank, int body_rank, int vec_rank, int coverage, int g) {
    auto rrf = [](double w, int rank) { return rank > 0 ? w / (60 + rank) : 0.0; };
    return rrf(1.5, name_rank) + rrf(1, body_rank) + rrf(0.8, vec_rank) +
           (g > 0 ? 0.2 * coverage / g : 0.0);
  }

  void RankNames() {
    std::vector<Candidate*> named;
    for (auto& c : list_) {
      if (c.name_score > 0) named.push_back(&c);
    }
    std::sort(named.begin(), named.end(), [](const Candidate* a, const Candidate* b) {
      if (a->name_score != b->name_score) return a->name_score > b->name_score;
      return a->res.rel_path < b->res.rel_path;
    });
    CompetitionRanks(
        named,
        [](const Candidate* a, const Candidate* b) { return a->name_score == b->name_score; },
        [](Candidate* c, int rank) { c->name_rank = rank; });
  }

  // ---- filter and snippet ----
  // The ranked candidates that pass the query's operators and phrases, up to the result caps,
  // each with its snippet.
  std::vector<SearchResult> FilterAndSnippet(const std::vector<Candidate*>& ranked) {
    now_ = v_.Now();
    filters_ = vaultsearch::OperatorFilters(q_, now_, v_.filters().OperatorSourcesOf());
    is_template_ = v_.templates().TemplateTest();
    asks_templates_ = q_.AsksFor(textindex::Fold(v_.templates().TemplatesFolder()));
    std::vector<SearchResult> out;
    out.reserve(kMaxResults + kMaxRelated);
    size_t related_n = 0, other_n = 0;
    for (Candidate* c : ranked) {
      bool related = c->vec_rank > 0 && c->coverage == 0 && c->name_score == 0;
      if (related ? related_n >= kMaxRelated : other_n >= kMaxResults) continue;
      if (!Passes(*c)) continue;
      if (!related && other_n + 1 == kMaxResults) last_ = *c;
      bool body_only = (c->body_mask & ~c->matched) != 0;
      std::shared_ptr<const std::string> text =
          body_only || related || !q_.phrases.empty() ? TextOf(*c) : nullptr;
      // Phrases and word snippets read the plain text the index keeps, not one made per search.
      std::shared_ptr<const textindex::PlainTexts> plain;
      if (!q_.phrases.empty()) {
        plain = PlainOf(*c, *text);
        if (!q_.HasPhrasesIn(c->res.name, plain->folded)) continue;
      }
      if (related) {
        RelatedSnippet(*c, *text);
        related_n++;
      } else {
        if (body_only && !text->empty()) WordSnippet(*c, plain ? *plain : *PlainOf(*c, *text));
        other_n++;
      }
      out.push_back(std::move(c->res));
    }
    return out;
  }

  // Whether each note holding only some of the words that is no candidate, left unscored, would
  // rank after the candidate that filled the results, and so change nothing. Such a note has no
  // name or meaning rank, a body rank past every note holding all the words, and full coverage
  // only when a word it lacks does not discriminate.
  bool PartialHitsRankAfterResults() const {
    if (!last_) return false;
    if (last_->exact_title) return true;
    int g = std::popcount(disc_);
    bool can_be_full = disc_ != all_words_;
    if (last_->full != can_be_full) return last_->full;
    double bound = RankFusion(0, full_hits_ + 1, 0, can_be_full ? g : g - 1, g);
    return last_->fused > bound;
  }

  // The is, in and updated tests, the operator filters (which no folder passes) and the templates
  // folder, left out unless asked for.
  bool Passes(const Candidate& c) const {
    const std::string& path = c.res.rel_path;
    if (!q_.Keep(path, c.res.is_dir, c.mod, now_)) return false;
    if (!filters_.empty() &&
        (c.res.is_dir ||
         !std::all_of(filters_.begin(), filters_.end(), [&](const auto& f) { return f(path); }))) {
      return false;
    }
    return c.res.is_dir || asks_templates_ || !is_template_(path);
  }

  // The note's indexable text, from the index or else read afresh; "" for a folder.
  std::shared_ptr<const std::string> TextOf(const Candidate& c) {
    const std::string& path = c.res.rel_path;
    if (auto held = index_->Text(path)) return held;
    if (c.res.is_dir) return std::make_shared<const std::string>();
    auto fresh = v_.notes().IndexableContent(path);
    read_++;
    return std::make_shared<const std::string>(fresh.ok() ? std::move(*fresh) : "");
  }

  // The plain texts of `text`, the candidate's text: the index's when it holds the note.
  std::shared_ptr<const textindex::PlainTexts> PlainOf(const Candidate& c,
                                                       const std::string& text) const {
    if (auto held = index_->Plain(c.res.rel_path)) return held;
    return std::make_shared<const textindex::PlainTexts>(textindex::PlainTextsOf(text));
  }

  void RelatedSnippet(Candidate& c, const std::string& text) const {
    c.res.related = true;
    c.res.snippet = textindex::SpanSnippet(text, c.vec_start, c.vec_end);
    size_t sep = text.find(kImageSeparator);
    c.res.in_image =
        sep != std::string::npos && c.vec_start >= 0 && static_cast<size_t>(c.vec_start) >= sep;
    if (0 <= c.vec_start && c.vec_start < c.vec_end &&
        static_cast<size_t>(c.vec_end) <= text.size()) {
      c.res.rune_start = Runes(std::string_view(text).substr(0, c.vec_start));
      c.res.rune_end = Runes(std::string_view(text).substr(0, c.vec_end));
    }
  }

  void WordSnippet(Candidate& c, const textindex::PlainTexts& text) const {
    auto m = textindex::SnippetIn(text, words_);
    c.res.snippet = std::move(m.snippet);
    c.res.anchor = std::move(m.anchor);
    c.res.in_image = m.image;
  }

  void Report() const {
    vlog::Debugf(
        "[search] {} notes, {} candidates: fixed {}ms (list {}ms, names read {}ms, index {}ms, "
        "folders {}ms, notes {}ms) + body {}ms + snippets {}ms ({} read)",
        notes_ ? notes_->size() : 0, kept_, Ms(t_names_ - t0_), Ms(t_list_ - t0_),
        Ms(t_folders_ - t_list_), Ms(t_index_ - t_folders_), Ms(t_titles_ - t_index_),
        Ms(t_names_ - t_titles_), Ms(t_body_ - t_names_), Ms(t_end_ - t_body_), read_);
  }

  const Vault& v_;
  const ParsedQuery& q_;
  const std::vector<std::string> words_;
  std::string whole_;  // the folded terms joined, to tell an exact title

  NoteEntries notes_;
  std::shared_ptr<const internal::SearchFrame> frame_;
  std::shared_ptr<textindex::Index> index_;
  uint64_t disc_ = 0;       // the words that tell notes apart, as a mask over words_
  uint64_t all_words_ = 0;  // every word (up to 64), as a mask
  bool intersect_ = false;
  bool partial_left_ = false;      // notes holding only some words went unscored
  int full_hits_ = 0;              // body hits taken
  std::optional<Candidate> last_;  // the candidate that filled the results, as ranked
  std::vector<Candidate> list_;    // the candidates in creation order
  std::unordered_map<std::string, size_t> by_path_;

  int64_t now_ = 0;
  std::vector<PathPredicate> filters_;
  std::function<bool(std::string_view)> is_template_;
  bool asks_templates_ = false;

  int kept_ = 0, read_ = 0;
  Clock::time_point t0_, t_list_, t_folders_, t_index_, t_titles_, t_names_, t_body_, t_end_;
};

base::Result<std::shared_ptr<const internal::SearchFrame>> Vault::SearchFrameOf(
    const NoteEntries& notes) const {
  if (!notes) {
    TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const DiskListing> disk, DiskListingOf());
    std::vector<const std::string*> paths;
    paths.reserve(disk->notes.size());
    for (const auto& note : disk->notes) paths.push_back(&note.first);
    return internal::FrameOfDisk(disk, TitlesOf(paths));
  }
  std::vector<std::string> folders = this->notes().ListFolders();
  {
    base::MutexLock lock(frame_mu_);
    if (frame_ && frame_->list == notes && frame_folders_ == folders) return frame_;
  }
  std::shared_ptr<const internal::SearchFrame> made =
      internal::FrameOfList(notes, this->folders().FolderPaths(notes).value());
  base::MutexLock lock(frame_mu_);
  frame_ = made;
  frame_folders_ = std::move(folders);
  return made;
}

base::Result<std::vector<SearchResult>> NoteSearch::Search(std::string_view query) const {
  return Search(vaultsearch::ParseQuery(query));
}

base::Result<std::vector<SearchResult>> NoteSearch::Search(const ParsedQuery& query) const {
  return SearchRun(vault_, query, internal::kIntersectFirst).Results();
}

}  // namespace tavry::vault
