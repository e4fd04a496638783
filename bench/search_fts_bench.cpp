// The search box over a generated vault of 10,000 notes, with and without a note list, beside
// SQLite FTS5 answering the same queries over the same note texts in the same run (best 200 by
// rank, with a snippet each): words typed in the box, a phrase of two common words, two words
// that must both occur, and the commonest word. Then two words that must both occur over a vault
// of 10,000 real notes (real_notes.h), with a note list, beside FTS5 over the same texts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "real_notes.h"
#include "vault/vault.h"
#include "vault_corpus.h"
#include "vlog/vlog.h"

namespace {

using tavry::vault::NoteEntry;
using tavry::vault::Vault;

constexpr int kNotes = 10000;

// The walked notes handed out as the engine hands out its list: one shared list while nothing
// changes.
class WalkedList : public tavry::vault::NoteList {
 public:
  std::vector<std::string> ListFolders() override { return {}; }
  tavry::vault::NoteEntries ListNotes() override {
    if (!shared) shared = std::make_shared<std::vector<NoteEntry>>(notes);
    return shared;
  }
  std::vector<NoteEntry> notes;
  tavry::vault::NoteEntries shared;
};

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

struct Corpus {
  std::string root;
  std::shared_ptr<Vault> listed;    // with a note list, as the engine runs it
  std::shared_ptr<Vault> unlisted;  // plain files, no note list
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;

  // A generated vault, or with `real` one of real notes.
  explicit Corpus(bool real) {
    char tmpl[] = "/tmp/search_fts_benchXXXXXX";
    root = mkdtemp(tmpl);
    if (real) {
      for (const auto& note : tavry::bench::RealNotes(kNotes)) {
        if (!tavry::atomicfile::WriteFile(root + "/" + note.path, note.text, 0644).ok()) {
          std::abort();
        }
      }
    } else {
      tavry::bench::GenerateVault(root, kNotes, 5);
    }
    listed = Vault::Open(root).value();
    unlisted = Vault::Open(root).value();
    auto list = std::make_shared<WalkedList>();
    Check(sqlite3_open(":memory:", &db), db, "open");
    Check(sqlite3_exec(db, "CREATE VIRTUAL TABLE docs USING fts5(path UNINDEXED, body)", nullptr,
                       nullptr, nullptr),
          db, "create");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO docs(path, body) VALUES (?, ?)", -1, &ins, nullptr),
          db, "prepare");
    listed->WalkNotes([&](const std::string& rel, const tavry::vault::FileInfo& info) {
      list->notes.push_back(NoteEntry{rel, "", "", info.mod_time, info.size});
      std::string text = tavry::base::ReadFile(root + "/" + rel).value();
      sqlite3_bind_text(ins, 1, rel.data(), static_cast<int>(rel.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    });
    sqlite3_finalize(ins);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    Check(sqlite3_prepare_v2(db,
                             "SELECT path, snippet(docs, 1, '', '', '…', 16) FROM docs WHERE docs "
                             "MATCH ? ORDER BY rank LIMIT 200",
                             -1, &query, nullptr),
          db, "prepare query");
    listed->providers().SetNoteList(list);
    listed->search().PrewarmSearch();
    (void)listed->search().Search("warm");
    (void)unlisted->search().Search("warm");
  }
  ~Corpus() {
    sqlite3_finalize(query);
    sqlite3_close(db);
    std::filesystem::remove_all(root);
  }

  size_t Fts(const std::string& match) const {
    sqlite3_bind_text(query, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
    size_t rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) rows++;
    sqlite3_reset(query);
    return rows;
  }
};

Corpus& TheCorpus() {
  static Corpus corpus(false);
  return corpus;
}

Corpus& TheRealCorpus() {
  static Corpus corpus(true);
  return corpus;
}

// Each query set as typed in the box and as FTS5 reads it.
struct Queries {
  std::vector<std::string> box, fts;
};
const Queries kBox = {
    {"subject", "follow up topic7", "details point 3", "realistic", "ordinary day", "note 04217"},
    {"subject", "follow up topic7", "details point 3", "realistic", "ordinary day", "note 04217"}};
const Queries kPhrase = {{"\"ordinary day\"", "\"closing the last\""},
                         {"\"ordinary day\"", "\"closing the last\""}};
const Queries kAnd = {{"subject realistic", "prose paragraph"},
                      {"subject realistic", "prose paragraph"}};
const Queries kCommonest = {{"note"}, {"note"}};
const Queries kRealAnd = {{"file directory", "command line", "default value", "copyright license",
                           "output format", "error message", "user password", "network address",
                           "source code", "system call", "terminal color", "kernel module"},
                          {"file directory", "command line", "default value", "copyright license",
                           "output format", "error message", "user password", "network address",
                           "source code", "system call", "terminal color", "kernel module"}};

template <typename F>
void Percentiles(benchmark::State& state, const std::vector<std::string>& queries, F run) {
  std::vector<double> ms;
  size_t i = 0, results = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    results += run(queries[i++ % queries.size()]);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["results"] = static_cast<double>(results) / static_cast<double>(ms.size());
}

void Box(benchmark::State& state, const Queries* q, bool with_list) {
  // TAVRY_LOG=debug shows each search's steps, as in the program.
  if (const char* level = getenv("TAVRY_LOG")) {
    tavry::vlog::SetLevel(tavry::vlog::ParseLevel(level).level);
  }
  Corpus& c = q == &kRealAnd ? TheRealCorpus() : TheCorpus();
  const Vault& v = with_list ? *c.listed : *c.unlisted;
  Percentiles(state, q->box,
              [&](const std::string& s) { return v.search().Search(s).value().size(); });
}

void Fts5(benchmark::State& state, const Queries* q) {
  Corpus& c = q == &kRealAnd ? TheRealCorpus() : TheCorpus();
  Percentiles(state, q->fts, [&](const std::string& s) { return c.Fts(s); });
}

BENCHMARK_CAPTURE(Box, words_listed, &kBox, true)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Box, words_unlisted, &kBox, false)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, words, &kBox)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Box, phrase_listed, &kPhrase, true)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, phrase, &kPhrase)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Box, and_listed, &kAnd, true)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, and, &kAnd)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Box, commonest_listed, &kCommonest, true)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, commonest, &kCommonest)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Box, and_real_listed, &kRealAnd, true)
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, and_real, &kRealAnd)->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
