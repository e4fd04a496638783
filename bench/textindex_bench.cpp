// The in-memory text index against SQLite FTS5 in the same run, over the same generated notes:
// FTS5 gets each note as the index's own terms joined by blanks (tokenizer "ascii", which keeps
// those terms whole), so both rank the same term lists. Before any timing the setup checks that a
// one-word query gives FTS5's bm25 order, ties by path.
//
// Counters: p50_us and p99_us per query; mem_x is the heap the built index takes over the bytes of
// text it holds.
//
// Last, two words that must both occur, over 10,000 real notes (real_notes.h: manual pages and
// package documentation): the index's SearchEvery against FTS5's bm25 top ten of the same AND.
// The two weigh a rare word differently (FTS5's idf has no "1 +"), so the setup checks that both
// find the same notes, not the same order.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "real_notes.h"
#include "textindex/fold.h"
#include "textindex/index.h"
#include "textindex_corpus.h"

namespace {

using tavry::textindex::Index;

constexpr size_t kNotes = 10'000;
constexpr size_t kQueries = 300;

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

struct Corpus {
  std::vector<tavry::bench::GeneratedNote> notes;
  std::vector<std::string> analysed;  // each note's terms joined by blanks, as FTS5 gets them
  size_t text_bytes = 0;
  std::vector<std::vector<std::string>> queries;  // 1 to 3 words as typed
  std::vector<std::string> one_word;              // single words for the order check
};

std::string Joined(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// The FTS5 query for words as typed: each word's terms quoted, all joined by OR.
std::string MatchExpr(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    for (const std::string& t : tavry::textindex::Stemmed(w)) {
      if (!out.empty()) out += " OR ";
      out += '"' + t + '"';
    }
  }
  return out;
}

const Corpus& TheCorpus() {
  static const Corpus c = [] {
    Corpus c;
    std::vector<std::string> vocab = tavry::bench::Vocabulary(40'000);
    c.notes = tavry::bench::GenerateNotes(kNotes, vocab, 7);
    for (const auto& n : c.notes) {
      c.analysed.push_back(Joined(tavry::textindex::Stemmed(n.text)));
      c.text_bytes += n.text.size();
    }
    tavry::bench::Zipf zipf(vocab.size());
    tavry::bench::Rng rng(99);
    for (size_t i = 0; i < kQueries; ++i) {
      std::vector<std::string> q;
      for (size_t k = 0, len = 1 + i % 3; k < len; ++k) q.push_back(vocab[zipf.Sample(rng)]);
      c.queries.push_back(std::move(q));
    }
    for (size_t i = 0; i < 60; ++i) c.one_word.push_back(vocab[i * i % 3000]);
    return c;
  }();
  return c;
}

std::unique_ptr<Index> BuildIndex(const Corpus& c) {
  auto idx = std::make_unique<Index>(tavry::textindex::Stemmed);
  for (const auto& n : c.notes) idx->Add(n.path, n.text);
  return idx;
}

sqlite3* BuildFTS(const Corpus& c) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Check(sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE docs USING fts5(path UNINDEXED, body, tokenize='ascii')",
                     nullptr, nullptr, nullptr),
        db, "create");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO docs(path, body) VALUES (?, ?)", -1, &ins, nullptr), db,
        "prepare insert");
  for (size_t i = 0; i < c.notes.size(); ++i) {
    sqlite3_bind_text(ins, 1, c.notes[i].path.data(), static_cast<int>(c.notes[i].path.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, c.analysed[i].data(), static_cast<int>(c.analysed[i].size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  return db;
}

// The paths FTS5 ranks for `words`, best first, ties by path.
std::vector<std::string> QueryFTS(sqlite3* db, sqlite3_stmt* q,
                                  const std::vector<std::string>& words) {
  std::string expr = MatchExpr(words);
  std::vector<std::string> out;
  sqlite3_bind_text(q, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(q, 0)));
  }
  Check(rc, db, "query");
  sqlite3_reset(q);
  return out;
}

struct Built {
  std::unique_ptr<Index> idx;
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  std::string commonest;     // of the most frequent vocabulary words, the one in the most notes
  std::string order_error;   // empty when every one-word query orders as FTS5 does
  size_t order_checked = 0;  // one-word queries whose order was compared
};

const Built& TheBuilt() {
  static const Built b = [] {
    const Corpus& c = TheCorpus();
    Built b;
    b.idx = BuildIndex(c);
    b.db = BuildFTS(c);
    Check(sqlite3_prepare_v2(b.db,
                             "SELECT path FROM docs WHERE docs MATCH ? ORDER BY bm25(docs), path",
                             -1, &b.query, nullptr),
          b.db, "prepare query");
    size_t best = 0;
    for (const std::string& w : tavry::bench::Vocabulary(50)) {
      if (size_t df = b.idx->DocFreq(w); df > best) {
        best = df;
        b.commonest = w;
      }
    }
    std::vector<std::string> check = c.one_word;
    check.push_back(b.commonest);
    for (const std::string& w : check) {
      std::vector<std::string> ours;
      for (const auto& h : b.idx->Search({w})) ours.push_back(h.path);
      if (ours.empty() || ours != QueryFTS(b.db, b.query, {w})) {
        b.order_error = "one-word order differs from FTS5 for " + w;
        break;
      }
      ++b.order_checked;
    }
    return b;
  }();
  return b;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_BuildIndex(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  double mem_x = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    std::unique_ptr<Index> idx = BuildIndex(c);
    mem_x = static_cast<double>(HeapInUse() - before) / static_cast<double>(c.text_bytes);
    benchmark::DoNotOptimize(idx->Len());
  }
  state.counters["mem_x"] = mem_x;
  state.counters["text_MB"] = static_cast<double>(c.text_bytes) / 1e6;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildFTS5(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state) {
    sqlite3* db = BuildFTS(c);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildFTS5)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs `once` over every query in each iteration and reports the latency percentiles of single
// runs.
template <class Queries, class Once>
void TimeEach(benchmark::State& state, const Queries& queries, Once once) {
  std::vector<double> us;
  for (auto _ : state) {
    for (const auto& q : queries) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(once(q));
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

// Runs every query once per iteration and reports the latency percentiles of single queries.
template <class Run>
void Latencies(benchmark::State& state, const std::vector<std::vector<std::string>>& queries,
               Run run) {
  const Built& b = TheBuilt();
  if (!b.order_error.empty()) {
    state.SkipWithError(b.order_error.c_str());
    return;
  }
  TimeEach(state, queries, [&](const auto& q) { return run(b, q); });
  state.counters["order_checked"] = static_cast<double>(b.order_checked);
}

size_t RunIndex(const Built& b, const std::vector<std::string>& q) {
  return b.idx->Search(q).size();
}
size_t RunFTS(const Built& b, const std::vector<std::string>& q) {
  return QueryFTS(b.db, b.query, q).size();
}

void BM_QueryIndex(benchmark::State& state) { Latencies(state, TheCorpus().queries, RunIndex); }
void BM_QueryFTS5(benchmark::State& state) { Latencies(state, TheCorpus().queries, RunFTS); }
BENCHMARK(BM_QueryIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFTS5)->Unit(benchmark::kMillisecond);

void BM_CommonestIndex(benchmark::State& state) {
  Latencies(state, {{TheBuilt().commonest}}, RunIndex);
}
void BM_CommonestFTS5(benchmark::State& state) {
  Latencies(state, {{TheBuilt().commonest}}, RunFTS);
}
BENCHMARK(BM_CommonestIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonestFTS5)->Unit(benchmark::kMillisecond);

// Re-indexing saved notes: each iteration replaces 100 notes with their own text again (FTS5 by
// rowid, so that it needs no scan to find the row).
void BM_ReindexIndex(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  Index& idx = *TheBuilt().idx;
  size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i, next = (next + 37) % c.notes.size())
      idx.Add(c.notes[next].path, c.notes[next].text);
  }
}
void BM_ReindexFTS5(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  sqlite3* db = TheBuilt().db;
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "DELETE FROM docs WHERE rowid = ?", -1, &del, nullptr), db,
        "prepare delete");
  Check(sqlite3_prepare_v2(db, "INSERT INTO docs(rowid, path, body) VALUES (?, ?, ?)", -1, &ins,
                           nullptr),
        db, "prepare insert");
  size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i, next = (next + 37) % c.notes.size()) {
      const std::string& path = c.notes[next].path;
      const std::string& body = c.analysed[next];
      const auto rowid = static_cast<sqlite3_int64>(next + 1);  // rows were inserted in note order
      sqlite3_bind_int64(del, 1, rowid);
      Check(sqlite3_step(del), db, "delete");
      sqlite3_reset(del);
      sqlite3_bind_int64(ins, 1, rowid);
      sqlite3_bind_text(ins, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
      Check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
    }
  }
  sqlite3_finalize(del);
  sqlite3_finalize(ins);
}
BENCHMARK(BM_ReindexIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindexFTS5)->Unit(benchmark::kMillisecond);

// ---- two words over real notes ----

struct RealBuilt {
  std::unique_ptr<Index> idx;
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  sqlite3_stmt* count = nullptr;
  size_t notes = 0;
  std::string match_error;  // empty when every query finds the notes FTS5 finds
};

// Two words as typed in a search box, from common to rare together.
const std::vector<std::vector<std::string>> kAndQueries = {
    {"file", "directory"}, {"command", "line"},  {"default", "value"},  {"copyright", "license"},
    {"output", "format"},  {"error", "message"}, {"user", "password"},  {"network", "address"},
    {"source", "code"},    {"system", "call"},   {"terminal", "color"}, {"kernel", "module"},
};

// The FTS5 query for words that must all occur: each word's terms quoted, OR'd within a word,
// the words joined by AND.
std::string AndExpr(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += " AND ";
    out += "(" + MatchExpr({w}) + ")";
  }
  return out;
}

std::vector<std::string> TopTenFTS(const RealBuilt& b, const std::vector<std::string>& words) {
  std::string expr = AndExpr(words);
  std::vector<std::string> out;
  sqlite3_bind_text(b.query, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(b.query)) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(b.query, 0)),
                     static_cast<size_t>(sqlite3_column_bytes(b.query, 0)));
  }
  Check(rc, b.db, "query");
  sqlite3_reset(b.query);
  return out;
}

const RealBuilt& TheRealBuilt() {
  static const RealBuilt b = [] {
    RealBuilt b;
    Corpus c;
    c.notes = tavry::bench::RealNotes(kNotes);
    for (const auto& n : c.notes) c.analysed.push_back(Joined(tavry::textindex::Stemmed(n.text)));
    b.notes = c.notes.size();
    b.idx = BuildIndex(c);
    b.db = BuildFTS(c);
    Check(sqlite3_prepare_v2(
              b.db, "SELECT path FROM docs WHERE docs MATCH ? ORDER BY bm25(docs), path LIMIT 10",
              -1, &b.query, nullptr),
          b.db, "prepare query");
    Check(sqlite3_prepare_v2(b.db, "SELECT count(*) FROM docs WHERE docs MATCH ?", -1, &b.count,
                             nullptr),
          b.db, "prepare count");
    for (const auto& q : kAndQueries) {
      bool others = false;
      size_t ours = b.idx->SearchEvery(q, &others).size();
      std::string expr = AndExpr(q);
      sqlite3_bind_text(b.count, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(b.count), b.db, "count");
      const auto theirs = static_cast<size_t>(sqlite3_column_int64(b.count, 0));
      sqlite3_reset(b.count);
      if (ours == 0 || ours != theirs) {
        b.match_error = "FTS5 finds " + std::to_string(theirs) + " notes, the index " +
                        std::to_string(ours) + ", for " + q[0] + " " + q[1];
        break;
      }
    }
    return b;
  }();
  return b;
}

template <class Run>
void RealLatencies(benchmark::State& state, Run run) {
  const RealBuilt& b = TheRealBuilt();
  if (!b.match_error.empty()) {
    state.SkipWithError(b.match_error.c_str());
    return;
  }
  TimeEach(state, kAndQueries, [&](const auto& q) { return run(b, q); });
  state.counters["notes"] = static_cast<double>(b.notes);
}

void BM_AndIndex_RealNotes(benchmark::State& state) {
  RealLatencies(state, [](const RealBuilt& b, const std::vector<std::string>& q) {
    bool others = false;
    return b.idx->SearchEvery(q, &others).size();
  });
}
void BM_AndFTS5_RealNotes(benchmark::State& state) {
  RealLatencies(state, [](const RealBuilt& b, const std::vector<std::string>& q) {
    return TopTenFTS(b, q).size();
  });
}
BENCHMARK(BM_AndIndex_RealNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AndFTS5_RealNotes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
