// One measurement: a copy of a vault of notes opened as the program opens it, every note indexed
// with the models of a model folder, then each judged query put to the vault's own Search three
// ways: with no semantic provider (BM25 and names, the search without models), with the embedder
// and the static model, and with the static model alone.
//
//   Report r = Measure({.vault = "testdata/search-eval/vault", .queries = ..., .models =
//   M}).value();
//
// A model folder holds embedder/ (model.ort; vocab.txt or a Unigram tokenizer.json; optionally
// prefixes.txt, the query prefix and the passage prefix on two lines, else "query: " and
// "passage: ") and static/ (static.bin and its tokenizer.json).
#ifndef TAVRY_TOOLS_SEARCHEVAL_EVAL_H_
#define TAVRY_TOOLS_SEARCHEVAL_EVAL_H_

#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "searcheval/judged.h"
#include "searcheval/metrics.h"

namespace tavry::searcheval {

inline constexpr char kBM25[] = "bm25";
inline constexpr char kEmbedderStatic[] = "embedder+static";
inline constexpr char kStaticOnly[] = "static only";

struct Options {
  std::string vault;    // a folder of notes; never written
  std::string queries;  // the judged queries (judged.h)
  std::string models;
  std::string onnx_library;  // ONNX Runtime's library
};

// Way -> query class -> means.
using Report = std::map<std::string, std::map<std::string, Means>>;

// Errors: the queries' (ReadJudged, CheckParaphrases), the models', the vault's open and
// indexing errors, a search's error.
base::Result<Report> Measure(const Options& options);

// The report as a table, one line a way and class.
std::string Table(const Report& report);

// The thresholds search by meaning must meet against BM25: lexical nDCG@10 of every way at least
// BM25's minus 0.01; paraphrase recall@10 with embedder and static at least BM25's plus 0.20, with
// the static model alone at least plus 0.10. One line a failed threshold; none when all hold.
std::vector<std::string> Shortfalls(const Report& report);

}  // namespace tavry::searcheval

#endif  // TAVRY_TOOLS_SEARCHEVAL_EVAL_H_
