// Editors on a generated vault of 10,000 notes: a push of a one-character change to a 10 KB note
// against the current version (on a memory-backed folder, where syncs cost nothing, and on the
// disk with the pack and file syncs), a push from a stale base into a note of 10,000 changes, and
// opening a 100 KB note once the vault has settled. Each beside a baseline in the same run: the
// same edit absorbed into a document in memory, an atomic write of the note's file, and reading
// the note's file and hashing it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::Opened;
using tavry::reconcile::OpenOptions;

// A vault of 10,000 notes in 100 folders with a 10 KB and a 100 KB note, open and settled.
struct Vault {
  std::unique_ptr<Coordinator> c;
  explicit Vault(const std::string& root) {
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 10000; ++i) {
      (void)tavry::atomicfile::WriteFile(
          root + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
          NoteText(i, 600), 0644);
    }
    (void)tavry::atomicfile::WriteFile(root + "/Ten.md", NoteText(10, 10 * 1024), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Hundred.md", NoteText(100, 100 * 1024), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Churn.md", NoteText(7, 2 * 1024), 0644);
    // Opened once to take the files in and closed, then opened as a user's next start finds it.
    if (auto first = Coordinator::Open(root, OpenOptions{}); first.ok()) (void)(*first)->Close();
    c = std::move(Coordinator::Open(root, OpenOptions{}).value());
    c->WaitSettled();
  }
};

Vault& OnShm() {
  static BenchDir dir("/dev/shm");
  static Vault vault(dir.path());
  return vault;
}
Vault& OnDisk() {
  static BenchDir dir;
  static Vault vault(dir.path());
  return vault;
}

// Per-push times, reported as percentiles.
void ReportLatencies(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}

void PushOneChar(benchmark::State& state, Vault& v) {
  auto opened = v.c->live().OpenDoc("Ten.md");
  if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
  std::string text = opened->body, version = opened->version;
  std::vector<double> us;
  for (auto _ : state) {
    text.insert(text.size() / 2, 1, 'x');
    const auto start = std::chrono::steady_clock::now();
    auto pushed = v.c->live().PushEdit(opened->handle, version, text);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
    version = pushed->version;
  }
  v.c->live().CloseDoc(opened->handle);
  ReportLatencies(state, us);
}

void BM_PushOneCharNoSync(benchmark::State& state) { PushOneChar(state, OnShm()); }
BENCHMARK(BM_PushOneCharNoSync)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_PushOneCharWithSyncs(benchmark::State& state) { PushOneChar(state, OnDisk()); }
BENCHMARK(BM_PushOneCharWithSyncs)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The least a push does: the same one-character edit absorbed into a document in memory.
void BM_BaselineAbsorbInMemory(benchmark::State& state) {
  std::string text = NoteText(10, 10 * 1024);
  tavry::crdt::Doc doc =
      tavry::notedoc::New(tavry::notedoc::RandomActor(), text, "Ten.md", "").value();
  for (auto _ : state) {
    const std::string old = text;
    text.insert(text.size() / 2, 1, 'x');
    benchmark::DoNotOptimize(tavry::notedoc::AbsorbFrom(doc, old, text));
  }
}
BENCHMARK(BM_BaselineAbsorbInMemory)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void WriteFileAtomically(benchmark::State& state, Vault& v) {
  const std::string path = v.c->Root() + "/baseline.txt";
  const std::string text = NoteText(10, 10 * 1024);
  for (auto _ : state) (void)tavry::atomicfile::WriteFile(path, text, 0644);
}
void BM_BaselineAtomicWriteNoSync(benchmark::State& state) { WriteFileAtomically(state, OnShm()); }
BENCHMARK(BM_BaselineAtomicWriteNoSync)->Unit(benchmark::kMicrosecond)->Iterations(2000);
void BM_BaselineAtomicWriteWithSyncs(benchmark::State& state) {
  WriteFileAtomically(state, OnDisk());
}
BENCHMARK(BM_BaselineAtomicWriteWithSyncs)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A note given 10,000 changes; an editor still on the version of 20 changes ago pushes.
void BM_PushStaleBaseInLongHistory(benchmark::State& state) {
  Vault& v = OnShm();
  auto opened = v.c->live().OpenDoc("Churn.md");
  if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
  std::string text = opened->body, version = opened->version;
  // The version 20 changes before the last, beside its text as an editor still on it shows it.
  constexpr int kChanges = 10000;
  std::string base, base_text;
  for (int i = 0; i < kChanges; ++i) {
    text.insert(text.size() / 2, 1, static_cast<char>('a' + i % 26));
    auto pushed = v.c->live().PushEdit(opened->handle, version, text);
    if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
    version = pushed->version;
    if (i == kChanges - 20) {
      base = version;
      base_text = text;
    }
  }
  auto stale = v.c->live().OpenDoc("Churn.md");
  std::vector<double> us;
  int n = 0;
  // Whole loads of notes from the store meanwhile, the background's included: a push that
  // rebuilt its base, or background work each taking its own copy, would show here.
  const int64_t loads = Inside(*v.c).docs().Loads();
  for (auto _ : state) {
    // Each push starts from a base 20 changes back, on a handle of its own. The editor's text is
    // the base's with one line typed: the note's text now would carry the 20 later changes in
    // again, and each push would double the note.
    state.PauseTiming();
    auto editor = v.c->live().OpenDoc("Churn.md");
    std::string edited = "stale edit " + std::to_string(++n) + "\n" + base_text;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto pushed = v.c->live().PushEdit(editor->handle, base, edited);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
    state.PauseTiming();
    v.c->live().CloseDoc(editor->handle);
    state.ResumeTiming();
  }
  state.counters["store_loads"] = static_cast<double>(Inside(*v.c).docs().Loads() - loads);
  // Each push adds one line: a note grown past that took in more than was typed.
  if (auto now = v.c->live().OpenDoc("Churn.md"); now.ok()) {
    state.counters["note_kb"] = static_cast<double>(now->body.size()) / 1024;
    v.c->live().CloseDoc(now->handle);
  }
  v.c->live().CloseDoc(opened->handle);
  v.c->live().CloseDoc(stale->handle);
  ReportLatencies(state, us);
}
BENCHMARK(BM_PushStaleBaseInLongHistory)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_OpenDocAfterSettle(benchmark::State& state) {
  Vault& v = OnDisk();
  auto note = v.c->notes().NoteIDForPath("Hundred.md");
  if (!note) return state.SkipWithError("no note");
  const int64_t loads = Inside(*v.c).docs().Loads();
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto opened = v.c->live().OpenDoc("Hundred.md");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
    state.PauseTiming();
    v.c->live().CloseDoc(opened->handle);
    Inside(*v.c).engine().live().DropLive(*note);
    state.ResumeTiming();
  }
  state.counters["doc_loads"] = static_cast<double>(Inside(*v.c).docs().Loads() - loads);
  ReportLatencies(state, us);
}
BENCHMARK(BM_OpenDocAfterSettle)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_BaselineReadAndHash100K(benchmark::State& state) {
  Vault& v = OnDisk();
  for (auto _ : state) {
    auto bytes = tavry::base::ReadFile(v.c->Root() + "/Hundred.md");
    benchmark::DoNotOptimize(tavry::base::Sha256Of(tavry::base::Bytes(*bytes)));
  }
}
BENCHMARK(BM_BaselineReadAndHash100K)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
