/*
 * Scores a vault's search against judged queries, on a temporary copy that is removed when the
 * measurement ends. `Measure` reads the queries and models first, then `MeasureIn` opens the copy,
 * has `IndexAll` embed the notes and runs `AskAll` once for each way of searching. The three runs
 * share one vault and one vector cache, and each sets up its way by changing what the run before
 * it left, so their order matters. `Table` and `Shortfalls` work from the finished report alone.
 */
#include "searcheval/eval.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>

#include "absl/cleanup/cleanup.h"
#include "base/fs.h"
#include "base/path.h"
#include "embed/indexer/indexer.h"
#include "embed/onnxembed/embedder.h"
#include "embed/static_model.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "tavry/host/coordinator_providers.h"
#include "vault/search.h"
#include "vault/vault.h"

namespace tavry::searcheval {

namespace {

// Passes until every note is current; a vault of a few hundred notes needs one.
constexpr int kMostPasses = 100;

// Shared because the indexer and the vector cache both take them: queries are embedded by the same
// models that made the notes' vectors.
struct Models {
  std::shared_ptr<embed::Embedder> embedder;
  std::shared_ptr<embed::StaticEmbedder> static_model;
};

// A missing file means the default prefixes, while a file without a line break is an error.
// Nothing is trimmed, so a space at the end of a line is part of the prefix.
base::Result<embed::Prefixes> ReadPrefixes(const std::string& dir) {
  const std::string path = base::JoinPath(dir, "prefixes.txt");
  if (!std::filesystem::exists(path)) return embed::Prefixes{"query: ", "passage: "};
  TAVRY_ASSIGN_OR_RETURN(const std::string text, base::ReadFile(path));
  embed::Prefixes p;
  const size_t line = text.find('\n');
  if (line == std::string::npos) return base::Error::New("searcheval: " + path + " has one line");
  p.query = text.substr(0, line);
  const size_t end = text.find('\n', line + 1);
  // The last line break is optional. For "query: \npassage: \n", `line` is 7 and `end` is 17, so 9
  // characters are taken from position 8; without the second break the count is npos, which takes
  // the rest.
  p.passage = text.substr(line + 1, end == std::string::npos ? end : end - line - 1);
  return p;
}

base::Result<Models> LoadModels(const std::string& dir, const std::string& library) {
  const std::string embedder_dir = base::JoinPath(dir, "embedder");
  TAVRY_ASSIGN_OR_RETURN(const embed::Prefixes prefixes, ReadPrefixes(embedder_dir));
  embed::onnxembed::Config config;
  config.library_path = library;
  config.model_path = base::JoinPath(embedder_dir, "model.ort");
  config.tokenizer_path = base::JoinPath(embedder_dir, "vocab.txt");
  // vocab.txt wins when a folder has both files.
  if (!std::filesystem::exists(config.tokenizer_path)) {
    config.tokenizer_path = base::JoinPath(embedder_dir, "tokenizer.json");
  }
  config.query_prefix = prefixes.query;
  config.passage_prefix = prefixes.passage;
  Models m;
  TAVRY_ASSIGN_OR_RETURN(m.embedder, embed::onnxembed::Embedder::New(config));

  const std::string static_dir = base::JoinPath(dir, "static");
  std::ifstream table(base::JoinPath(static_dir, "static.bin"), std::ios::binary);
  std::ifstream tokenizer(base::JoinPath(static_dir, "tokenizer.json"), std::ios::binary);
  if (!table || !tokenizer) {
    return base::Error::New("searcheval: " + static_dir + " lacks static.bin or tokenizer.json");
  }
  // The id carries the model folder's last name, so "models/small" gives "static-small".
  const std::string id = "static-" + std::filesystem::path(dir).filename().string();
  TAVRY_ASSIGN_OR_RETURN(embed::Static loaded, embed::LoadStatic(table, tokenizer, id));
  m.static_model = std::make_shared<embed::Static>(std::move(loaded));
  return m;
}

// On success the new folder is the caller's to remove; a copy that fails halfway is removed here.
base::Result<std::string> CopyVault(const std::string& from) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavry-search-eval-XXXXXX");
  // mkdtemp replaces the six X's in place, so from here on `pattern` is the path of the folder it
  // made.
  if (mkdtemp(pattern.data()) == nullptr)
    return base::Error::New("searcheval: no temporary folder");
  std::error_code ec;
  std::filesystem::copy(from, pattern, std::filesystem::copy_options::recursive, ec);
  if (ec) {
    (void)base::RemoveAll(pattern);
    return base::Error::New("searcheval: copy " + from + ": " + ec.message());
  }
  return pattern;
}

// Succeeds when every note has its vectors. The passes get a token on which no stop is requested,
// so the loop ends by completion, an error or the cap on passes.
base::Result<void> IndexAll(reconcile::SemanticIndex& part, const Models& models) {
  std::unique_ptr<reconcile::NoteSource> source = part.EmbedSource();
  std::unique_ptr<reconcile::VectorSlots> store = part.EmbedStore();
  std::unique_ptr<embed::Indexer> indexer = embed::NewIndexer(*source, *store, models.embedder);
  indexer->SetStatic(models.static_model);
  std::stop_source stop;
  for (int i = 0; i < kMostPasses; ++i) {
    TAVRY_ASSIGN_OR_RETURN(const embed::PassStats stats, indexer->Pass(stop.get_token(), {}));
    // Notes set aside count towards completion, so they end the loop instead of using up the
    // passes, but they still fail the measurement: 298 indexed and 2 set aside of 300 is an error,
    // since search by meaning could not find those 2.
    if (stats.done && stats.indexed + stats.set_aside == stats.total) {
      if (stats.set_aside > 0) {
        return base::Error::New(
            fmt::format("searcheval: {} notes could not be indexed", stats.set_aside));
      }
      return {};
    }
  }
  return base::Error::New("searcheval: the notes were still not indexed after many passes");
}

// Adds each query's score to the means of its class in `out`; the first search that fails ends the
// run.
base::Result<void> AskAll(const vault::Vault& v, const std::vector<JudgedQuery>& queries,
                          std::map<std::string, Means>& out) {
  for (const JudgedQuery& q : queries) {
    TAVRY_ASSIGN_OR_RETURN(const std::vector<vault::SearchResult> results,
                           v.search().Search(q.text));
    std::vector<std::string> ranked;
    for (const vault::SearchResult& r : results) {
      // Folders are dropped before ranking, so the notes below them move up: a note behind one
      // folder is scored as first.
      if (!r.is_dir) ranked.push_back(r.rel_path);
    }
    out[q.cls].Add(Score(ranked, q.relevant));
  }
  return {};
}

base::Result<Report> MeasureIn(const std::string& root, const std::vector<JudgedQuery>& queries,
                               const Models& models) {
  // Written to the copy's settings before the coordinator opens the folder.
  TAVRY_RETURN_IF_ERROR(
      localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; }));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> c,
                         reconcile::Coordinator::Open(root, reconcile::OpenOptions{}));
  // Runs on every return below, so the coordinator is closed before `Measure` removes the folder
  // under it.
  absl::Cleanup close_coordinator = [&] { (void)c->Close(); };
  if (!c->WaitSettled()) return base::Error::New("searcheval: the vault did not settle");
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, vault::Vault::Open(root));
  reconcile::SemanticIndex* part = reconcile::SemanticIndex::Of(*c);
  if (part == nullptr) return base::Error::New("searcheval: the vault has no vector part");
  TAVRY_RETURN_IF_ERROR(IndexAll(*part, models));

  Report report;
  InstallCoordinatorProviders(*v, c);
  // Takes back just the note vector search from the providers installed above, which leaves the
  // search without models.
  v->providers().SetNoteVectorSearch(nullptr);
  TAVRY_RETURN_IF_ERROR(AskAll(*v, queries, report[kBM25]));

  // Installed again to bring back the vector search that the first run took out.
  InstallCoordinatorProviders(*v, c);
  part->cache().SetEmbedder(models.embedder);
  part->cache().SetStatic(models.static_model);
  TAVRY_RETURN_IF_ERROR(AskAll(*v, queries, report[kEmbedderStatic]));

  // The static model set for the run before stays in the cache, so this run has it alone.
  part->cache().SetEmbedder(nullptr);
  TAVRY_RETURN_IF_ERROR(AskAll(*v, queries, report[kStaticOnly]));
  return report;
}

}  // namespace

// Queries and models are checked before the copy is made, so bad input fails without touching the
// disk for it.
base::Result<Report> Measure(const Options& options) {
  TAVRY_ASSIGN_OR_RETURN(const std::vector<JudgedQuery> queries, ReadJudged(options.queries));
  TAVRY_RETURN_IF_ERROR(CheckParaphrases(options.vault, queries));
  TAVRY_ASSIGN_OR_RETURN(const Models models, LoadModels(options.models, options.onnx_library));
  TAVRY_ASSIGN_OR_RETURN(const std::string root, CopyVault(options.vault));
  absl::Cleanup remove = [&] { (void)base::RemoveAll(root); };
  return MeasureIn(root, queries, models);
}

std::string Table(const Report& report) {
  std::string out = fmt::format("{:<16} {:<11} {:>7} {:>9} {:>7} {:>8}\n", "way", "class",
                                "nDCG@10", "recall@10", "MRR", "queries");
  // Ways come in this fixed order and classes in the map's sorted order; a way the report lacks is
  // left out.
  for (const char* way : {kBM25, kEmbedderStatic, kStaticOnly}) {
    auto it = report.find(way);
    if (it == report.end()) continue;
    for (const auto& [cls, means] : it->second) {
      const QueryFigures f = means.Mean();
      out += fmt::format("{:<16} {:<11} {:>7.3f} {:>9.3f} {:>7.3f} {:>8}\n", way, cls, f.ndcg,
                         f.recall, f.rr, means.Count());
    }
  }
  return out;
}

// A way or class missing from the report is judged by default-made figures instead of being
// reported as missing.
std::vector<std::string> Shortfalls(const Report& report) {
  const auto figure = [&](const char* way, const char* cls) {
    auto w = report.find(way);
    if (w == report.end()) return QueryFigures{};
    auto c = w->second.find(cls);
    return c == w->second.end() ? QueryFigures{} : c->second.Mean();
  };
  std::vector<std::string> out;
  const double lexical = figure(kBM25, kLexical).ndcg;
  for (const char* way : {kEmbedderStatic, kStaticOnly}) {
    const double got = figure(way, kLexical).ndcg;
    // With BM25 at 0.800 the floor is 0.790: 0.785 is reported, 0.795 passes.
    if (got < lexical - 0.01) {
      out.push_back(fmt::format("lexical nDCG@10 {}: {:.3f}, below BM25's {:.3f} minus 0.01", way,
                                got, lexical));
    }
  }
  const double para = figure(kBM25, kParaphrase).recall;
  for (const auto& [way, gain] : {std::pair{kEmbedderStatic, 0.20}, {kStaticOnly, 0.10}}) {
    const double got = figure(way, kParaphrase).recall;
    // With BM25's recall at 0.50, embedder and static together need about 0.70, the static model
    // alone about 0.60.
    if (got < para + gain) {
      out.push_back(fmt::format("paraphrase recall@10 {}: {:.3f}, below BM25's {:.3f} plus {:.2f}",
                                way, got, para, gain));
    }
  }
  return out;
}

}  // namespace tavry::searcheval
