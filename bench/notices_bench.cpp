// The inbox of notices and the personal state, each beside what it cannot do without: filing one
// notice into a full inbox beside the sealed write of the same file, merging two personal states
// of 20,000 entries beside merging two std::maps of the same keys, and adopting 1,000 seen marks
// from another device beside the view state's own adoption of them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "bench_dir.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/inbox_state.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

struct BenchVault {
  BenchDir dir;
  std::unique_ptr<reconcile::Coordinator> c;
  BenchVault() {
    tavry::base::SetLogSink([](std::string_view) {});
    auto opened = reconcile::Coordinator::Open(dir.path(), {});
    if (!opened.ok() || !(*opened)->Settle().ok()) std::abort();
    c = *std::move(opened);
  }
};

BenchVault& Vault() {
  static BenchVault v;
  return v;
}

std::string NoteKey(int i) {
  vsync::NoteID id{};
  id[0] = static_cast<uint8_t>(i >> 16);
  id[1] = static_cast<uint8_t>(i >> 8);
  id[2] = static_cast<uint8_t>(i);
  return vsync::NoteHex(id);
}

reconcile::Notice Reply(int i) {
  const std::string note = NoteKey(i);
  return reconcile::Notice{.kind = "reply",
                           .key = "reply:" + note,
                           .note = note,
                           .title = "A note of some length " + std::to_string(i),
                           .by = {"Ana Example", "Bo Example"},
                           .at = 1'800'000'000'000 + i,
                           .thread = "thread-" + std::to_string(i)};
}

// The sealed state files, as the vault's own sealer writes them.
reconcile::StateSeal& Seal() {
  static reconcile::StateSeal seal(Vault().dir.path() + "/.tavry");
  return seal;
}

void BM_FileIntoFullInbox(benchmark::State& state) {
  reconcile::InboxState inbox(&Seal(), Vault().dir.path() + "/.tavry/state/bench-inbox.json");
  for (int i = 0; i < 200; ++i) inbox.Add({Reply(i)});
  int next = 200;
  for (auto _ : state) inbox.Add({Reply(next++)});
}

void BM_FileIntoFullInbox_Baseline(benchmark::State& state) {
  std::vector<reconcile::Notice> items;
  for (int i = 0; i < 200; ++i) reconcile::FileNotices(items, {Reply(i)});
  const std::string bytes = reconcile::NoticesJson(items).value();
  const std::string path = Vault().dir.path() + "/.tavry/state/bench-baseline.json";
  for (auto _ : state) {
    if (!Seal().Write(path, "state/inbox.json", bytes, 0600).ok()) std::abort();
  }
}

constexpr int kMergeEntries = 20'000;

// Two states of the same keys, every other entry newer on the arriving side.
std::pair<vsync::PersonalState, vsync::PersonalState> MergePair() {
  vsync::PersonalState here, there;
  for (int i = 0; i < kMergeEntries; ++i) {
    here.seen[NoteKey(i)] = vsync::SeenMark{"v", 100, 100};
    there.seen[NoteKey(i)] = vsync::SeenMark{"w", i % 2 == 0 ? 101 : 99, 100};
  }
  return {here, there};
}

void BM_PersonalMerge(benchmark::State& state) {
  const auto [here, there] = MergePair();
  for (auto _ : state) {
    vsync::PersonalState merged = here;
    benchmark::DoNotOptimize(merged.Merge(there));
  }
}

void BM_PersonalMerge_Baseline(benchmark::State& state) {
  std::map<std::string, int64_t> here, there;
  for (int i = 0; i < kMergeEntries; ++i) {
    here[NoteKey(i)] = 100;
    there[NoteKey(i)] = i % 2 == 0 ? 101 : 99;
  }
  for (auto _ : state) {
    std::map<std::string, int64_t> merged = here;
    std::vector<std::string> taken;
    for (const auto& [key, t] : there) {
      auto it = merged.find(key);
      if (it != merged.end() && it->second >= t) continue;
      merged.insert_or_assign(key, t);
      taken.push_back(key);
    }
    benchmark::DoNotOptimize(taken);
  }
}

constexpr int kAdopted = 1'000;
// Shared by both, so that every round is later than all that went before on the one view state.
int64_t g_round = 1'700'000'000'000;

// The marks of one round, each later than the last round's.
vsync::PersonalState SeenRound(int64_t round) {
  vsync::PersonalState s;
  for (int i = 0; i < kAdopted; ++i) {
    s.seen[NoteKey(i)] = vsync::SeenMark{"v" + std::to_string(round), round, round};
  }
  return s;
}

void BM_AdoptPersonal(benchmark::State& state) {
  reconcile::Notices& notices = reconcile::Notices::Of(*Vault().c);
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::PersonalState s = SeenRound(++g_round);
    state.ResumeTiming();
    if (!notices.AdoptPersonal(s)) std::abort();
  }
}

void BM_AdoptPersonal_Baseline(benchmark::State& state) {
  reconcile::FoldState& views = Vault().c->view_state().views();
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::PersonalState s = SeenRound(++g_round);
    state.ResumeTiming();
    for (const auto& [key, m] : s.seen) {
      views.AdoptSeen(*vsync::ParseNoteIDHex(key), m.version, m.through, m.at);
    }
  }
}

BENCHMARK(BM_FileIntoFullInbox);
BENCHMARK(BM_FileIntoFullInbox_Baseline);
BENCHMARK(BM_PersonalMerge);
BENCHMARK(BM_PersonalMerge_Baseline);
BENCHMARK(BM_AdoptPersonal);
BENCHMARK(BM_AdoptPersonal_Baseline);

}  // namespace

BENCHMARK_MAIN();
