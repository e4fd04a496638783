// The vault engine on a generated vault: opening and settling a vault of 10,000 notes that was
// closed cleanly, settling it after a crash that left neither note records nor chunk graph nor
// pack index (every document loaded again), absorbing a one-word edit to a 100 KB note from the
// file's change to the commit, and moving a folder of 1,000 notes with the links to them rewritten
// in 2,000 other notes. Each beside a baseline in the same run: walking the vault folder, reading
// the edited file and hashing it (the least an absorb must do), and the same folder move without
// rewriting a link.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::OpenOptions;

// 10,000 note files in 100 folders, as another program left them, in a vault keeping plain files.
void WriteTenThousandNotes(const std::string& dir) {
  (void)tavry::localsettings::Update(dir, nullptr, [](auto& s) { s.plaintext_files = true; });
  for (int i = 0; i < 10000; ++i) {
    (void)tavry::atomicfile::WriteFile(
        dir + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
        NoteText(i, 600), 0644);
  }
}

// A vault of 10,000 notes in 100 folders, opened once to take them in and closed cleanly.
const std::string& TenThousand() {
  static const BenchDir vault;
  static const std::string root = [] {
    const std::string& dir = vault.path();
    WriteTenThousandNotes(dir);
    auto c = Coordinator::Open(dir, OpenOptions{});
    if (c.ok()) (void)(*c)->Close();
    return dir;
  }();
  return root;
}

void BM_OpenCleanVault(benchmark::State& state) {
  const std::string& root = TenThousand();
  int64_t loads = 0;
  for (auto _ : state) {
    OpenOptions options;
    options.background_settle = true;
    auto c = Coordinator::Open(root, options);
    state.PauseTiming();
    loads = Inside(**c).docs().Loads();
    (void)(*c)->Close();
    state.ResumeTiming();
  }
  state.counters["loads_at_open"] = static_cast<double>(loads);
}
BENCHMARK(BM_OpenCleanVault)->Unit(benchmark::kMillisecond)->Iterations(5);

// Times the settle of an opened vault; `before` runs (untimed) before each opening.
void SettleVault(benchmark::State& state, const std::function<void(const std::string&)>& before) {
  const std::string& root = TenThousand();
  int64_t loads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before(root);
    OpenOptions options;
    options.background_settle = true;
    auto c = Coordinator::Open(root, options);
    state.ResumeTiming();
    (*c)->WaitSettled();
    state.PauseTiming();
    loads = Inside(**c).docs().Loads();
    (void)(*c)->Close();
    state.ResumeTiming();
  }
  state.counters["loads_at_settle"] = static_cast<double>(loads);
}

void BM_SettleCleanVault(benchmark::State& state) {
  SettleVault(state, [](const std::string&) {});
}
BENCHMARK(BM_SettleCleanVault)->Unit(benchmark::kMillisecond)->Iterations(3);

// A crash that lost every state file the settle could reuse: the store not marked clean, and no
// note records, chunk graph or pack index.
void BM_SettleAfterCrash(benchmark::State& state) {
  SettleVault(state, [](const std::string& root) {
    {
      auto c = Coordinator::Open(root, OpenOptions{});
      (*c)->CloseDiscarding();
    }
    for (const char* file :
         {"/.tavry/state/index.json", "/.tavry/sync/graph.bin", "/.tavry/sync/packindex.bin"}) {
      (void)tavry::base::Remove(root + file);
    }
  });
}
BENCHMARK(BM_SettleAfterCrash)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first opening of a folder of 10,000 notes no vault has taken in: from the call to a settled
// vault, every file read, made a note, stamped and recorded.
void BM_SettleNewNotes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = std::make_unique<BenchDir>();
    WriteTenThousandNotes(vault->path());
    OpenOptions options;
    options.background_settle = true;
    state.ResumeTiming();
    auto c = Coordinator::Open(vault->path(), options);
    if (!c.ok()) {
      state.SkipWithError(c.error().Text().c_str());
      break;
    }
    (*c)->WaitSettled();
    state.PauseTiming();
    state.counters["notes"] = static_cast<double>(Inside(**c).index().Len());
    (void)(*c)->Close();
    c->reset();
    vault.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SettleNewNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of a first settle: reading each of the 10,000 new files once.
void BM_BaselineReadNewNotes(benchmark::State& state) {
  BenchDir vault;
  WriteTenThousandNotes(vault.path());
  for (auto _ : state) {
    size_t bytes = 0;
    (void)tavry::base::WalkTree(
        vault.path(),
        [&](const std::string& rel, const struct stat& st) {
          if (S_ISREG(st.st_mode)) {
            auto text = tavry::base::ReadFile(vault.path() + "/" + rel);
            bytes += text.ok() ? text->size() : 0;
          }
          return true;
        },
        tavry::base::WalkErrors::kSkip);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BaselineReadNewNotes)->Unit(benchmark::kMillisecond);

void BM_BaselineWalkVault(benchmark::State& state) {
  const std::string& root = TenThousand();
  for (auto _ : state) {
    int64_t files = 0;
    (void)tavry::base::WalkTree(
        root, [&](const std::string&, const struct stat&) { return ++files, true; },
        tavry::base::WalkErrors::kSkip);
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_BaselineWalkVault)->Unit(benchmark::kMillisecond);

// The 10,000-note vault left open to the end, opened from its records.
Coordinator& OpenTenThousand() {
  static Coordinator* const c = Coordinator::Open(TenThousand(), OpenOptions{}).value().release();
  return *c;
}

// The notes linking to one note of the 10,000-note vault.
void BM_Backlinks(benchmark::State& state) {
  Coordinator* const c = &OpenTenThousand();
  int i = 0;
  size_t found = 0;
  for (auto _ : state) {
    const int n = (i++ * 7919) % 5000;
    auto sources =
        c->notes().Backlinks("f" + std::to_string(n % 100) + "/Note " + std::to_string(n) + ".md");
    found += sources ? sources->size() : 0;
  }
  state.counters["sources"] = static_cast<double>(found) / static_cast<double>(i);
  state.counters["loads"] = static_cast<double>(Inside(*c).docs().Loads());
}
BENCHMARK(BM_Backlinks)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly();

void BM_BaselineIndexLookup(benchmark::State& state) {
  Coordinator* const c = &OpenTenThousand();
  int i = 0;
  for (auto _ : state) {
    const int n = (i++ * 7919) % 5000;
    benchmark::DoNotOptimize(Inside(*c).index().IDForPath("f" + std::to_string(n % 100) + "/Note " +
                                                          std::to_string(n) + ".md"));
  }
}
BENCHMARK(BM_BaselineIndexLookup)->Unit(benchmark::kMicrosecond);

struct EditFixture {
  BenchDir dir;
  std::string root = dir.path();
  std::unique_ptr<Coordinator> vault;
  std::string text;
  EditFixture() {
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    vault = std::move(Coordinator::Open(root, OpenOptions{}).value());
    (void)tavry::atomicfile::WriteFile(root + "/big.md", NoteText(1, 100 * 1024), 0644);
    (void)Inside(*vault).engine().absorbing().AbsorbPath("big.md");
    text = tavry::base::ReadFile(root + "/big.md").value();
  }
  // The text with one word in its middle changed, different on each call.
  std::string Edited(int n) {
    std::string out = text;
    out.replace(out.size() / 2, 5, n % 2 ? "XXXXX" : "YYYYY");
    return out;
  }
};

void BM_AbsorbOneWordEdit(benchmark::State& state) {
  EditFixture f;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(f.root + "/big.md", std::ios::trunc | std::ios::binary) << f.Edited(++n);
    state.ResumeTiming();
    auto absorbed = Inside(*f.vault).engine().absorbing().AbsorbPath("big.md");
    if (!absorbed.ok()) state.SkipWithError(absorbed.error().Text().c_str());
  }
  state.counters["commits"] = static_cast<double>(Inside(*f.vault).engine().Commits());
}
BENCHMARK(BM_AbsorbOneWordEdit)->Unit(benchmark::kMillisecond);

void BM_BaselineReadAndHash(benchmark::State& state) {
  EditFixture f;
  for (auto _ : state) {
    auto bytes = tavry::base::ReadFile(f.root + "/big.md");
    benchmark::DoNotOptimize(tavry::base::Sha256Of(tavry::base::Bytes(*bytes)));
  }
}
BENCHMARK(BM_BaselineReadAndHash)->Unit(benchmark::kMillisecond);

// A vault of 10,000 notes, open: 1,000 in "Move", the rest in 90 folders, of which 2,000 link
// to a note of "Move" by its path and by its name.
Coordinator& MoveVault() {
  static const BenchDir vault;
  // Left open to the end: the folder goes with the program.
  static Coordinator* const open = [] {
    const std::string& dir = vault.path();
    (void)tavry::localsettings::Update(dir, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 1000; ++i) {
      (void)tavry::atomicfile::WriteFile(dir + "/Move/M " + std::to_string(i) + ".md",
                                         NoteText(i, 400), 0644);
    }
    for (int i = 0; i < 9000; ++i) {
      std::string text = NoteText(i, 400);
      if (i < 2000) {
        const std::string m = "M " + std::to_string(i % 1000);
        text += "See [[Move/" + m + "]] and [[" + m + "]].\n";
      }
      (void)tavry::atomicfile::WriteFile(
          dir + "/f" + std::to_string(i % 90) + "/Note " + std::to_string(i) + ".md", text, 0644);
    }
    return Coordinator::Open(dir, OpenOptions{}).value().release();
  }();
  return *open;
}

// Moves the folder to the other of its two places.
void MoveFolder(benchmark::State& state, bool keep_links) {
  Coordinator& c = MoveVault();
  const std::string root = c.Root();
  std::string from = "Move", to = "Moved";
  for (auto _ : state) {
    auto rename = [&]() -> tavry::base::Result<void> {
      if (::rename((root + "/" + from).c_str(), (root + "/" + to).c_str()) != 0)
        return tavry::base::Error::New("rename failed");
      return tavry::base::Ok();
    };
    auto moved = keep_links ? c.edits().MoveKeepingLinks(from, to, rename)
                            : c.edits().MoveSubtree(from, to, rename);
    if (!moved.ok()) state.SkipWithError(moved.error().Text().c_str());
    std::swap(from, to);
  }
}

void BM_MoveFolderKeepingLinks(benchmark::State& state) { MoveFolder(state, true); }
BENCHMARK(BM_MoveFolderKeepingLinks)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BaselineMoveFolderOnly(benchmark::State& state) { MoveFolder(state, false); }
BENCHMARK(BM_BaselineMoveFolderOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// The least the rewrite must do: each linking note's file replaced once, durably, one at a time.
void BM_BaselineWriteLinkingFiles(benchmark::State& state) {
  const std::string root = MoveVault().Root();
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      const std::string path =
          root + "/f" + std::to_string(i % 90) + "/Note " + std::to_string(i) + ".md";
      auto bytes = tavry::base::ReadFile(path);
      if (!bytes.ok() || !tavry::atomicfile::WriteFile(path, *bytes, 0644).ok()) {
        state.SkipWithError("writing a linking note failed");
      }
    }
  }
}
BENCHMARK(BM_BaselineWriteLinkingFiles)->Unit(benchmark::kMillisecond)->Iterations(2);

// A folder of 1,000 notes renamed in a shell while the vault is open, from the watcher's two
// directory events to the move recorded in the registry with every note under the new name. The
// settle waits for 600 ms of quiet after the last event first; the counter gives the time after it.
void BM_FolderRenamedOutside(benchmark::State& state) {
  static const BenchDir vault;
  const std::string& dir = vault.path();
  (void)tavry::localsettings::Update(dir, nullptr, [](auto& s) { s.plaintext_files = true; });
  for (int i = 0; i < 1000; ++i) {
    (void)tavry::atomicfile::WriteFile(dir + "/Big/B " + std::to_string(i) + ".md",
                                       NoteText(i, 400), 0644);
  }
  auto c = std::move(Coordinator::Open(dir, OpenOptions{}).value());
  const std::string id = c->folders().FolderIDAt("Big");
  std::string from = "Big", to = "Renamed";
  double after_quiet = 0;
  for (auto _ : state) {
    if (::rename((dir + "/" + from).c_str(), (dir + "/" + to).c_str()) != 0) {
      state.SkipWithError("rename failed");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    c->OnFileRemoved(from);
    c->OnFileChanged(to);
    while (c->folders().FolderIDAt(to) != id || !Inside(*c).index().IDForPath(to + "/B 999.md")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    after_quiet =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() -
        600;
    std::swap(from, to);
  }
  state.counters["ms_after_quiet"] = after_quiet;
  (void)c->Close();
}
BENCHMARK(BM_FolderRenamedOutside)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
