// What agents cost an open vault: the ceiling asked for on every agent operation in a vault that
// sets none, beside the cached read of the home membership document alone; recording an agent a
// note already lists (of 1,000 notes with two agents each), beside one hash-map find under a
// mutex.
#include <benchmark/benchmark.h>

#include <chrono>

#include "absl/container/flat_hash_map.h"
#include "base/mutex.h"
#include "membership/agents/agent_ceilings.h"
#include "membership/agents/agent_edits.h"
#include "membership/vault/permissions_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/test_dir_test_util.h"

namespace {

namespace membership = tavry::membership;
using tavry::vsync::NoteID;

void BM_CeilingNoRules(benchmark::State& state) {
  membership::PermissionsVault v;  // a recorded home document of five members, no ceilings
  v.Folder("A");
  membership::AgentCeilings ceilings(*v.vault, *v.rights, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(ceilings.AgentCeilingAt("A"));
}
BENCHMARK(BM_CeilingNoRules);

void BM_CeilingNoRules_Baseline(benchmark::State& state) {
  membership::PermissionsVault v;
  v.Folder("A");
  for (auto _ : state) benchmark::DoNotOptimize(v.vault->records().PeekManifest());
}
BENCHMARK(BM_CeilingNoRules_Baseline);

NoteID Note(int i) {
  NoteID id{};
  id[14] = static_cast<uint8_t>(i >> 8);
  id[15] = static_cast<uint8_t>(i);
  return id;
}

constexpr int kNotes = 1000;

void BM_AddKnownAgent(benchmark::State& state) {
  tavry::reconcile::TestDir dir;
  membership::AgentEditsOptions never;
  never.delay = std::chrono::hours(1);
  membership::AgentEdits edits(dir.root(), never);
  tavry::vsync::Provenance claude, cursor;
  claude.client = "claude";
  cursor.client = "cursor";
  for (int i = 0; i < kNotes; ++i) {
    edits.Add(claude, Note(i));
    edits.Add(cursor, Note(i));
  }
  int i = 0;
  for (auto _ : state) {
    edits.Add(claude, Note(i));
    i = (i + 1) % kNotes;
  }
}
BENCHMARK(BM_AddKnownAgent);

void BM_AddKnownAgent_Baseline(benchmark::State& state) {
  tavry::base::Mutex mu;
  absl::flat_hash_map<NoteID, int> map;
  for (int i = 0; i < kNotes; ++i) map[Note(i)] = i;
  int i = 0;
  for (auto _ : state) {
    {
      tavry::base::MutexLock lock(mu);
      benchmark::DoNotOptimize(map.find(Note(i)));
    }
    i = (i + 1) % kNotes;
  }
}
BENCHMARK(BM_AddKnownAgent_Baseline);

}  // namespace

BENCHMARK_MAIN();
