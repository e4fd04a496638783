// The host kit's edits, each beside its peer in the same run:
// - SetYAMLServer on a 10,000-line settings file beside libyaml's parse of the same text alone
//   (at most 2x);
// - ShowDiff of two 5,000-line files, read from disk, beside `diff -u` on the same files (at
//   most 3x; the peer's time includes starting it).
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <fstream>
#include <string>

#include "base/fs.h"
#include "bench_dir.h"
#include "cli/child_test_util.h"
#include "cli/show_diff.h"
#include "cli/yaml_server.h"

namespace {

using namespace tavry;

// 2,000 top-level settings, then 2,000 servers of four lines each with a comment: 10,003 lines.
const std::string& Settings() {
  static const std::string text = [] {
    std::string t = "# Hermes settings\nmodel: claude\n";
    for (int i = 0; i < 2000; ++i) t += "opt" + std::to_string(i) + ": value  # note\n";
    t += "mcp_servers:\n";
    for (int i = 0; i < 2000; ++i) {
      t += "  # server " + std::to_string(i) + "\n  s" + std::to_string(i) +
           ":\n    command: \"npx\"\n    args: ['-y', 'pkg" + std::to_string(i) + "']\n";
    }
    return t;
  }();
  return text;
}

void BM_LibyamlParse(benchmark::State& state) {
  const std::string& text = Settings();
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    for (bool more = true; more;) {
      yaml_event_t e;
      if (yaml_parser_parse(&parser, &e) == 0) state.SkipWithError("libyaml failed");
      more = e.type != YAML_STREAM_END_EVENT && e.type != YAML_NO_EVENT;
      yaml_event_delete(&e);
    }
    yaml_parser_delete(&parser);
  }
}

void BM_SetYAMLServer(benchmark::State& state) {
  const std::string& text = Settings();
  for (auto _ : state) {
    auto got = cli::SetYAMLServer(text, "mcp_servers", "tavry", "/usr/bin/tavry",
                                  {"mcp", "--token-file", "/t/a.token"});
    if (!got.ok()) state.SkipWithError(got.error().Text().c_str());
    benchmark::DoNotOptimize(got);
  }
}

// Two 5,000-line files, one line in fifty changed and one in a hundred added.
struct Files {
  Files() {
    std::string a, b;
    for (int i = 0; i < 5000; ++i) {
      std::string line = "line " + std::to_string(i) + " of the settings, some words\n";
      a += line;
      b += i % 50 == 7 ? "changed " + line : line;
      if (i % 100 == 3) b += "added after " + line;
    }
    std::ofstream(dir.path() + "/a") << a;
    std::ofstream(dir.path() + "/b") << b;
  }
  BenchDir dir;
};

const Files& Pair() {
  static const Files files;
  return files;
}

void BM_DiffU(benchmark::State& state) {
  const Files& f = Pair();
  for (auto _ : state) {
    cli::Ran r = cli::RunChild("/usr/bin/diff", {"-u", f.dir.path() + "/a", f.dir.path() + "/b"},
                               {"PATH=/usr/bin:/bin", "LC_ALL=C"});
    if (r.code != 1) state.SkipWithError("diff failed");
  }
}

void BM_ShowDiff(benchmark::State& state) {
  const Files& f = Pair();
  for (auto _ : state) {
    std::string shown = cli::ShowDiff(base::ReadFile(f.dir.path() + "/a").value(),
                                      base::ReadFile(f.dir.path() + "/b").value());
    benchmark::DoNotOptimize(shown);
  }
}

BENCHMARK(BM_LibyamlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetYAMLServer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffU)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
