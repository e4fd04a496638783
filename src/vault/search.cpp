// The search box: candidates from note and folder names, the text index and the semantic search,
// fused by reciprocal rank with a coverage bonus, then filtered by the query's operators.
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
#include "vault/internal/search_names.h"
#include "vault/vault.h"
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

// The candidates of one search, in creation order and by path.
class SearchRun {
 public:
  Candidate& Take(const std::string& path, const std::function<void(Candidate&)>& init) {
    auto [it, fresh] = by_path_.try_emplace(path, list_.size());
    if (fresh) {
      list_.emplace_back();
      list_.back().res.rel_path = path;
      init(list_.back());
    }
    return list_[it->second];
  }
  std::vector<Candidate>& List() { return list_; }

 private:
  std::vector<Candidate> list_;
  std::unordered_map<std::string, size_t> by_path_;
};

base::Result<std::vector<SearchResult>> Vault::Search(std::string_view query) const {
  ParsedQuery q = vaultsearch::ParseQuery(query);
  std::vector<std::string> words = internal::SearchWords(q.terms);
  std::string whole;
  for (const auto& t : q.terms) whole += (whole.empty() ? "" : " ") + t;
  if (words.empty() && q.phrases.empty() && !HasOperator(q)) return std::vector<SearchResult>{};

  auto t0 = Clock::now();
  auto notes = ListNotes();
  auto t_list = Clock::now();
  int kept = 0, read = 0;
  Clock::time_point t_folders = t_list, t_index = t_list, t_titles = t_list, t_names = t_list,
                    t_body = t_list, t_end = t_list;
  auto report = [&] {
    vlog::Debugf(
        "[search] {} notes, {} candidates: fixed {}ms (list {}ms, folders {}ms, index {}ms, titles "
        "{}ms, "
        "names {}ms) + body {}ms + snippets {}ms ({} read)",
        notes ? notes->size() : 0, kept, Ms(t_names - t0), Ms(t_list - t0), Ms(t_folders - t_list),
        Ms(t_index - t_folders), Ms(t_titles - t_index), Ms(t_names - t_titles),
        Ms(t_body - t_names), Ms(t_end - t_body), read);
  };

  std::vector<std::string> folders;
  if (auto paths = FolderPaths(notes)) {
    folders = std::move(*paths);
  } else {
    auto tree = Tree();
    if (!tree.ok()) {
      t_folders = Clock::now();
      report();
      return tree.error();
    }
    internal::FolderPathsOfTree(*tree, &folders);
  }
  t_folders = Clock::now();
  std::shared_ptr<textindex::Index> index = ContentIndexOf(notes);
  t_index = Clock::now();
  uint64_t disc = internal::Discriminating(*index, words);
  size_t n_words = std::min<size_t>(words.size(), 64);
  uint64_t all_words = n_words == 64 ? ~uint64_t{0} : (uint64_t{1} << n_words) - 1;

  SearchRun run;
  for (const auto& folder : folders) {
    std::string name = base::BasePath(folder);
    std::string folded = textindex::Fold(name);
    // Plain variables: a lambda cannot capture structured bindings everywhere this builds.
    std::pair<int, uint64_t> match =
        internal::NameMatch(folded, internal::PathTerms(folder), words);
    int score = match.first;
    uint64_t mask = match.second;
    if (mask == 0) continue;
    run.Take(folder, [&](Candidate& c) {
      c.res.is_dir = true;
      c.res.name = name;
      c.name_score = score + 50;
      c.matched = mask;
      c.exact_title = folded == whole;
      auto abs = Abs(folder);
      c.mod = abs.ok() ? DirModTime(*abs) : std::nullopt;
    });
  }

  // Every note's name and time; titles come with the note list, else from the link index.
  std::unordered_map<std::string, std::pair<std::string, std::optional<int64_t>>> known;
  std::vector<std::string> order;
  known.reserve(notes ? notes->size() : 0);
  if (notes) {
    for (const auto& n : *notes) {
      known[n.rel_path] = {n.title.empty() ? notefile::BaseName(n.rel_path) : n.title, n.updated};
      order.push_back(n.rel_path);
    }
  } else {
    auto titles = Titles();
    WalkNotes([&](const std::string& rel, const FileInfo& info) {
      auto title = titles.find(rel);
      known[rel] = {
          title != titles.end() && !title->second.empty() ? title->second : notefile::BaseName(rel),
          info.mod_time};
      order.push_back(rel);
    });
  }
  t_titles = Clock::now();
  auto init_note = [&](const std::string& path) {
    return [&, path](Candidate& c) {
      auto k = known.find(path);
      c.res.name = k != known.end() ? k->second.first : notefile::BaseName(path);
      if (k != known.end()) c.mod = k->second.second;
    };
  };
  for (const auto& path : order) {
    const std::string& name = known.find(path)->second.first;
    if (words.empty()) {
      run.Take(path, init_note(path));
      continue;
    }
    std::string folded = textindex::Fold(name);
    auto [score, mask] = internal::NameMatch(folded, internal::PathTerms(path), words);
    if (mask == 0) continue;
    Candidate& c = run.Take(path, init_note(path));
    c.name_score = score + ((mask & all_words) == all_words ? 50 : 0);
    c.matched = mask;
    c.exact_title = folded == whole;
  }
  t_names = Clock::now();

  {
    std::vector<Candidate*> named;
    for (auto& c : run.List()) {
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

  std::vector<textindex::Hit> hits = index->Search(words);
  CompetitionRanks(
      hits,
      [](const textindex::Hit& a, const textindex::Hit& b) {
        return a.coverage == b.coverage && a.score == b.score;
      },
      [&](const textindex::Hit& h, int rank) {
        Candidate& c = run.Take(h.path, init_note(h.path));
        c.body_mask = h.matched;
        c.body_rank = rank;
      });
  t_body = Clock::now();

  auto vectors = Get(&Providers::vectors);
  if (!q.words.empty() && vectors) {
    std::string text;
    for (const auto& w : q.words) text += (text.empty() ? "" : " ") + w;
    auto vhits = vectors->SearchVectors(text, kVectorLimit);
    if (vhits && !q.exact) {
      CompetitionRanks(
          *vhits, [](const VectorHit& a, const VectorHit& b) { return a.score == b.score; },
          [&](const VectorHit& h, int rank) {
            Candidate& c = run.Take(h.rel_path, init_note(h.rel_path));
            c.vec_rank = rank;
            c.vec_start = h.start;
            c.vec_end = h.end;
          });
    }
  }

  int g = std::popcount(disc);
  std::vector<Candidate*> ranked;
  for (auto& c : run.List()) {
    uint64_t both = c.matched | c.body_mask;
    c.coverage = std::popcount(disc ? both & disc : both);
    if (!words.empty() && c.coverage == 0 && c.name_score == 0 && c.vec_rank == 0) continue;
    c.full = g >= 1 && c.coverage == g;
    auto rrf = [](double w, int rank) { return rank > 0 ? w / (60 + rank) : 0.0; };
    c.fused = rrf(1.5, c.name_rank) + rrf(1, c.body_rank) + rrf(0.8, c.vec_rank) +
              (g > 0 ? 0.2 * c.coverage / g : 0.0);
    ranked.push_back(&c);
  }
  kept = static_cast<int>(ranked.size());
  std::sort(ranked.begin(), ranked.end(), [](const Candidate* a, const Candidate* b) {
    if (a->exact_title != b->exact_title) return a->exact_title;
    if (a->full != b->full) return a->full;
    if (a->fused != b->fused) return a->fused > b->fused;
    if (a->res.is_dir != b->res.is_dir) return !a->res.is_dir;
    int64_t am = a->mod.value_or(INT64_MIN), bm = b->mod.value_or(INT64_MIN);
    if (am != bm) return am > bm;
    return a->res.rel_path < b->res.rel_path;
  });

  int64_t now = Now();
  std::vector<PathPredicate> filters = SearchFilters(q, now);
  auto is_template = TemplateTest();
  bool asks_templates = q.AsksFor(textindex::Fold(TemplatesFolder()));
  std::vector<SearchResult> out;
  out.reserve(kMaxResults + kMaxRelated);
  size_t related_n = 0, other_n = 0;
  for (Candidate* c : ranked) {
    bool related = c->vec_rank > 0 && c->coverage == 0 && c->name_score == 0;
    if (related ? related_n >= kMaxRelated : other_n >= kMaxResults) continue;
    const std::string& path = c->res.rel_path;
    if (!q.Keep(path, c->res.is_dir, c->mod, now)) continue;
    if (!filters.empty() &&
        (c->res.is_dir ||
         !std::all_of(filters.begin(), filters.end(), [&](const auto& f) { return f(path); }))) {
      continue;
    }
    if (!c->res.is_dir && !asks_templates && is_template(path)) continue;
    bool body_only = (c->body_mask & ~c->matched) != 0;
    std::string text;
    if (body_only || related || !q.phrases.empty()) {
      if (auto held = index->Text(path)) {
        text = *held;
      } else if (!c->res.is_dir) {
        auto fresh = IndexableContent(path);
        read++;
        if (fresh.ok()) text = std::move(*fresh);
      }
    }
    if (!q.HasPhrases(c->res.name, text)) continue;
    if (related) {
      c->res.related = true;
      c->res.snippet = textindex::SpanSnippet(text, c->vec_start, c->vec_end);
      size_t sep = text.find(kImageSeparator);
      c->res.in_image =
          sep != std::string::npos && c->vec_start >= 0 && static_cast<size_t>(c->vec_start) >= sep;
      if (0 <= c->vec_start && c->vec_start < c->vec_end &&
          static_cast<size_t>(c->vec_end) <= text.size()) {
        c->res.rune_start = Runes(std::string_view(text).substr(0, c->vec_start));
        c->res.rune_end = Runes(std::string_view(text).substr(0, c->vec_end));
      }
      related_n++;
    } else {
      if (body_only && !text.empty()) {
        auto m = textindex::SnippetIn(text, words);
        c->res.snippet = std::move(m.snippet);
        c->res.anchor = std::move(m.anchor);
        c->res.in_image = m.image;
      }
      other_n++;
    }
    out.push_back(std::move(c->res));
  }
  t_end = Clock::now();
  report();
  return out;
}

std::vector<PathPredicate> Vault::SearchFilters(const ParsedQuery& q, int64_t now) const {
  std::vector<PathPredicate> out;
  auto add = [&](std::optional<PathPredicate> p) {
    if (p) out.push_back(std::move(*p));
  };
  if (!q.mentions.empty()) add(MentionFilter(q.mentions));
  if (!q.comments.empty()) add(CommentFilter(q.comments));
  if (!q.by.empty()) add(AgentFilter(q.by));
  std::vector<GraphOp> ops;
  for (const auto& op : q.graph) ops.push_back(GraphOp{op.op, op.targets});
  if (auto graph = GraphFilter(ops)) {
    out.push_back(
        [graph = std::move(*graph)](std::string_view path) { return graph(std::string(path)); });
  }
  add(PropFilterOf(q, now));
  add(TaskFilter(q, now));
  return out;
}

}  // namespace tavry::vault
