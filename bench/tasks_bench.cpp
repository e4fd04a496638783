// Throughput of finding a note's tasks, and of one guarded edit in a large note.
#include <benchmark/benchmark.h>

#include <string>

#include "tasks/tasks.h"

namespace {

// A note of about `bytes` bytes that mixes prose, headings, links, fenced code and tasks, about
// one line in four a task and half of those with attributes.
std::string MixedNote(size_t bytes) {
  const std::string piece =
      "## Week plan for the café 😀\n"
      "Notes on [[Projects/Q3 plan]] and the [budget](https://example.org/b), see `code`.\n"
      "- [ ] Call Bob about the menu due:2024-05-01 !high\n"
      "  - [x] Draft the letter\n"
      "1. [ ] Pay rent due:2024-01-31 every:month status:open\n"
      "> quoted text that is no task: - [ ] x\n"
      "```\n- [ ] inside a fence\n```\n"
      "Plain paragraph text with some more words in it, long enough to be a real line of prose.\n"
      "- a plain list item\n"
      "- [ ] Water plants `do:2024-03-01` do:2024-03-02 every:2w [[see due:x]]\n\n";
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

void BM_ParseNote(benchmark::State& state) {
  const std::string note = MixedNote(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(tavry::tasks::Parse(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_ParseNote);

void BM_ParseProse(benchmark::State& state) {
  std::string note;
  while (note.size() < (1 << 20)) {
    note += "Plain paragraph text with some more words in it, long enough to be a line.\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(tavry::tasks::Parse(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_ParseProse);

void BM_SetCheckedLastTask(benchmark::State& state) {
  const std::string note = MixedNote(1 << 20);
  const std::vector<tavry::tasks::Task> all = tavry::tasks::Parse(note);
  const auto ordinal = static_cast<int64_t>(all.size() - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavry::tasks::SetChecked(note, ordinal, all.back().text, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_SetCheckedLastTask);

}  // namespace

BENCHMARK_MAIN();
