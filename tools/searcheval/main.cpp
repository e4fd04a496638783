// tavry-search-eval --vault V --queries Q --models M [--onnx-library L] [--check]
//
// Measures search by meaning against the search without models (see eval.h) and prints nDCG@10,
// recall@10 and MRR per way and query class. With --check it exits 1 when a threshold of
// Shortfalls is missed, naming each.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/usage.h"
#include "searcheval/eval.h"

namespace {

constexpr char kUsage[] =
    "usage: tavry-search-eval --vault V --queries Q --models M [--onnx-library L] [--check]\n";

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  tavry::searcheval::Options options;
  options.onnx_library = TAVRY_ONNXRUNTIME_LIB;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* value = arg == "--vault"          ? &options.vault
                         : arg == "--queries"      ? &options.queries
                         : arg == "--models"       ? &options.models
                         : arg == "--onnx-library" ? &options.onnx_library
                                                   : nullptr;
    if (arg == "--check") {
      check = true;
    } else if (value != nullptr && i + 1 < argc) {
      *value = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (options.vault.empty() || options.queries.empty() || options.models.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  tavry::base::Result<tavry::searcheval::Report> report = tavry::searcheval::Measure(options);
  if (!report.ok()) {
    std::fprintf(stderr, "tavry-search-eval: %s\n", report.error().Text().c_str());
    return 1;
  }
  std::fputs(tavry::searcheval::Table(*report).c_str(), stdout);
  if (!check) return 0;
  const std::vector<std::string> missed = tavry::searcheval::Shortfalls(*report);
  for (const std::string& line : missed) std::fprintf(stdout, "missed: %s\n", line.c_str());
  return missed.empty() ? 0 : 1;
}
