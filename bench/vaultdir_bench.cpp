// The vault folder over a generated vault of 10,000 notes: opening a vault and walking its notes
// (beside a bare recursive directory walk of the same tree), and how soon a file written from
// outside reaches the watcher's hooks (beside a bare inotify descriptor reading the same event).
// The written files come from this process's own thread (the kernel's path is the one another
// process's write takes); each latency counts from just before the file is opened.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "vault/vault.h"
#include "vault/watcher.h"
#include "vault_corpus.h"

namespace {

using tavry::vault::Vault;
using tavry::vault::Watcher;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10000;
constexpr int kLinks = 5;

struct Corpus {
  std::string root;
  Corpus() {
    char tmpl[] = "/tmp/vaultdir_benchXXXXXX";
    root = mkdtemp(tmpl);
    tavry::bench::GenerateVault(root, kNotes, kLinks);
    Vault::Open(root).value();  // the state folder and settings exist from here on
  }
  ~Corpus() { std::filesystem::remove_all(root); }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

void WriteFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) < 0) std::abort();
  close(fd);
}

void BM_WalkTree_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    int notes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(c.root)) {
      notes += e.path().extension() == ".md";
    }
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_WalkTree_Baseline)->Unit(benchmark::kMillisecond);

void BM_OpenAndWalk(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    auto v = Vault::Open(c.root).value();
    int notes = 0;
    v->WalkNotes([&](const std::string&, const tavry::vault::FileInfo&) { notes++; });
    if (notes != kNotes) state.SkipWithError("the walk missed notes");
  }
}
BENCHMARK(BM_OpenAndWalk)->Unit(benchmark::kMillisecond);

// Times at which the hooks ran.
struct Hooks {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> note, tree;

  void Reset() {
    std::lock_guard<std::mutex> lock(mu);
    note.reset();
    tree.reset();
  }
  Clock::time_point Await(std::optional<Clock::time_point>& which) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return which.has_value(); });
    return *which;
  }
};

std::unique_ptr<Watcher> Watch(const std::shared_ptr<Vault>& v, Hooks& h) {
  return Watcher::StartWithOwn(
      v,
      [&h](const std::string&, bool) {
        std::lock_guard<std::mutex> lock(h.mu);
        if (!h.note) h.note = Clock::now();
        h.cv.notify_all();
      },
      [&h] {
        std::lock_guard<std::mutex> lock(h.mu);
        h.tree = Clock::now();
        h.cv.notify_all();
      },
      nullptr);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Manual time: how late the tree hook runs after the quiet period that follows a new note.
void BM_WatcherNewNote(benchmark::State& state) {
  Corpus& c = TheCorpus();
  auto v = Vault::Open(c.root).value();
  Hooks h;
  auto w = Watch(v, h);
  double note_ms = 0;
  int i = 0;
  for (auto _ : state) {
    h.Reset();
    std::string path = c.root + "/f000/new " + std::to_string(i++) + ".md";
    Clock::time_point written = Clock::now();
    WriteFile(path, "# New\n");
    note_ms += Ms(h.Await(h.note) - written);
    Clock::time_point tree = h.Await(h.tree);
    state.SetIterationTime(std::chrono::duration<double>(tree - written - Watcher::kQuiet).count());
    unlink(path.c_str());
    h.Reset();
    h.Await(h.tree);  // the removal's own tree report, outside the measure
  }
  state.counters["note_hook_ms"] = note_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WatcherNewNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Manual time: from the close of a saved, indexed note to its note hook (the note re-read into the
// link index first).
void BM_WatcherSavedNote(benchmark::State& state) {
  Corpus& c = TheCorpus();
  auto v = Vault::Open(c.root).value();
  v->links().WarmLinks();
  Hooks h;
  auto w = Watch(v, h);
  std::string path = c.root + "/" + tavry::bench::CorpusNotePath(7);
  std::string text =
      Vault::Open(c.root).value()->notes().ReadNote(tavry::bench::CorpusNotePath(7)).value();
  for (auto _ : state) {
    h.Reset();
    Clock::time_point written = Clock::now();
    WriteFile(path, text);
    state.SetIterationTime(std::chrono::duration<double>(h.Await(h.note) - written).count());
  }
  if (!v->links().Indexed(tavry::bench::CorpusNotePath(7)))
    state.SkipWithError("the index was dropped");
}
BENCHMARK(BM_WatcherSavedNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Manual time: from the same close to a bare inotify descriptor's read of the event.
void BM_RawInotify_Baseline(benchmark::State& state) {
  Corpus& c = TheCorpus();
  int fd = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(fd, (c.root + "/f000").c_str(), IN_CLOSE_WRITE);
  std::string path = c.root + "/" + tavry::bench::CorpusNotePath(7);
  std::string text =
      Vault::Open(c.root).value()->notes().ReadNote(tavry::bench::CorpusNotePath(7)).value();
  alignas(inotify_event) char buf[4096];
  for (auto _ : state) {
    Clock::time_point written = Clock::now();
    WriteFile(path, text);
    if (read(fd, buf, sizeof buf) <= 0) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - written).count());
  }
  close(fd);
}
BENCHMARK(BM_RawInotify_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
