// Search, renames and the folder tree over a generated vault of 10,000 notes, each beside a
// baseline measured in the same run: a substring scan of every note's text held in memory (for
// search), reading every note and rewriting the linking ones with plain file calls (for a
// rename), and sorting the note paths (for the tree).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "vault/vault.h"
#include "vault_corpus.h"

namespace {

using tavry::vault::NoteEntry;
using tavry::vault::Vault;

constexpr int kNotes = 10000;
constexpr int kLinks = 5;
constexpr int kHubLinks = 1000;

class WalkedList : public tavry::vault::NoteList {
 public:
  std::vector<std::string> ListFolders() override { return {}; }
  tavry::vault::NoteEntries ListNotes() override {
    return std::make_shared<std::vector<NoteEntry>>(notes);
  }
  std::vector<NoteEntry> notes;
};

// Answers no body, so every note read falls through to the disk, and counts the reads.
class CountingBodies : public tavry::vault::NoteBodies {
 public:
  std::optional<std::string> NoteBody(const std::string&) override {
    reads++;
    return std::nullopt;
  }
  std::atomic<int64_t> reads{0};
};

struct Corpus {
  std::string root;
  std::shared_ptr<Vault> vault;        // with a note list, as the engine runs it
  std::shared_ptr<Vault> plain_vault;  // plain files only, where renames rewrite the links
  std::shared_ptr<WalkedList> list = std::make_shared<WalkedList>();
  std::shared_ptr<CountingBodies> bodies = std::make_shared<CountingBodies>();
  std::vector<std::string> texts;
  std::vector<std::string> hub_sources;
  bool hub_at_a = true;  // where the renamed note is between runs

  Corpus() {
    char tmpl[] = "/tmp/vault_search_benchXXXXXX";
    root = mkdtemp(tmpl);
    tavry::bench::GenerateVault(root, kNotes, kLinks);
    // One note linked from 1,000 others.
    if (!tavry::atomicfile::WriteFile(root + "/Hub A.md", "# Hub\n", 0644).ok()) std::abort();
    for (int i = 0; i < kHubLinks; i++) {
      std::string rel = tavry::bench::CorpusNotePath(i * (kNotes / kHubLinks));
      std::string text = tavry::base::ReadFile(root + "/" + rel).value() + "\nsee also [[Hub A]]\n";
      if (!tavry::atomicfile::WriteFile(root + "/" + rel, text, 0644).ok()) std::abort();
      hub_sources.push_back(rel);
    }
    vault = Vault::Open(root).value();
    plain_vault = Vault::Open(root).value();
    vault->WalkNotes([&](const std::string& rel, const tavry::vault::FileInfo& info) {
      list->notes.push_back(NoteEntry{rel, "", "", info.mod_time, info.size});
      texts.push_back(tavry::base::ReadFile(root + "/" + rel).value());
    });
    vault->providers().SetNoteList(list);
    vault->providers().SetNoteBodies(bodies);
  }
  ~Corpus() { std::filesystem::remove_all(root); }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

const std::vector<std::string> kQueries = {
    "subject", "Note 04217",   "follow up topic7", "details point 3",     "realistic",
    "f042",    "ordinary day", "topic12 in:f001",  "\"closing the last\""};

template <typename F>
void Percentiles(benchmark::State& state, F run) {
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    run(kQueries[i++ % kQueries.size()]);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}

void BM_Search(benchmark::State& state) {
  Corpus& c = TheCorpus();
  c.vault->search().PrewarmSearch();
  (void)c.vault->search().Search("warm");
  c.bodies->reads = 0;
  size_t results = 0;
  Percentiles(state,
              [&](const std::string& q) { results += c.vault->search().Search(q).value().size(); });
  state.counters["note_reads"] = static_cast<double>(c.bodies->reads.load());
  state.counters["results_per_query"] =
      static_cast<double>(results) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ScanTexts_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  Percentiles(state, [&](const std::string& q) {
    std::string word = q.substr(0, q.find(' '));
    size_t hits = 0;
    for (const auto& t : c.texts) hits += t.find(word) != std::string::npos;
    benchmark::DoNotOptimize(hits);
  });
}
BENCHMARK(BM_ScanTexts_Baseline)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_RenameHub(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    auto got = c.plain_vault->moves().RenameNote(c.hub_at_a ? "Hub A.md" : "Hub B.md",
                                                 c.hub_at_a ? "Hub B" : "Hub A");
    if (!got.ok()) state.SkipWithError(got.error().Text().c_str());
    c.hub_at_a = !c.hub_at_a;
  }
}
BENCHMARK(BM_RenameHub)->Unit(benchmark::kMillisecond)->MinTime(3);

// Reads every note and writes the 1,000 linking notes back atomically: the file work of a rename.
void BM_ReadAllWriteLinking_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& n : c.list->notes) {
      if (auto text = tavry::base::ReadFile(c.root + "/" + n.rel_path); text.ok())
        bytes += text->size();
    }
    for (const auto& rel : c.hub_sources) {
      std::string text = tavry::base::ReadFile(c.root + "/" + rel).value();
      if (!tavry::atomicfile::WriteFile(c.root + "/" + rel, text, 0644).ok()) std::abort();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadAllWriteLinking_Baseline)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_TreeFromList(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(c.vault->folders().Tree().value());
}
BENCHMARK(BM_TreeFromList)->Unit(benchmark::kMillisecond);

void BM_SortPaths_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    std::vector<std::string> paths;
    for (const auto& n : c.list->notes) paths.push_back(n.rel_path);
    std::sort(paths.begin(), paths.end(), std::greater<>());
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_SortPaths_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
