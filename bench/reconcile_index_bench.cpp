// Link resolution over a vault of 10,000 notes in 100 folders, a hundred of them sharing one name,
// for the kinds of link notes hold: a name beside the linker, a name elsewhere (found by the name
// key), a path from the root, a heading link, a lone tag, and a miss that tries every reading.
// The baseline is one exact path lookup in a plain hash map of the same paths, in the same run.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reconcile/index/index.h"

namespace {

using tavry::reconcile::Index;
using tavry::reconcile::NoteID;

std::string PathOf(int i) {
  std::string name = i % 100 == 0 ? "Shared" : "Note " + std::to_string(i);
  return "folder" + std::to_string(i % 100) + "/" + name + ".md";
}

Index& Vault() {
  static Index* index = [] {
    auto* made = new Index;
    for (int i = 0; i < 10000; ++i) {
      NoteID id{};
      id[0] = static_cast<uint8_t>(i);
      id[1] = static_cast<uint8_t>(i >> 8);
      made->Set(id, PathOf(i));
    }
    return made;
  }();
  return *index;
}

void BM_ResolveLink(benchmark::State& state, const char* text) {
  Index& index = Vault();
  const auto link = tavry::wikilink::Parse(text).at(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.ResolveLinkFragment("folder7/Note 7.md", link));
  }
}
BENCHMARK_CAPTURE(BM_ResolveLink, beside, "[[Note 7]]");
BENCHMARK_CAPTURE(BM_ResolveLink, by_name, "[[note 4242]]");
BENCHMARK_CAPTURE(BM_ResolveLink, shared_name, "[[Shared]]");
BENCHMARK_CAPTURE(BM_ResolveLink, path, "[[folder42/Note 4242]]");
BENCHMARK_CAPTURE(BM_ResolveLink, heading, "[[Note 4242#Goals]]");
BENCHMARK_CAPTURE(BM_ResolveLink, tag, "#shared");
BENCHMARK_CAPTURE(BM_ResolveLink, miss, "[[No such note#A#B]]");

void BM_BaselineHashLookup(benchmark::State& state) {
  absl::flat_hash_map<std::string, int> paths;
  for (int i = 0; i < 10000; ++i) paths[PathOf(i)] = i;
  const std::string target = PathOf(4242);
  for (auto _ : state) benchmark::DoNotOptimize(paths.find(target));
}
BENCHMARK(BM_BaselineHashLookup);

}  // namespace

BENCHMARK_MAIN();
