// What changed since the person last looked, each beside its baseline in the same run: a repeated
// catch-up of an unchanged note beside the first one (which reads its history and texts), a
// catch-up over 1,000 versions by 3 authors beside reading that history alone, and a folder's
// catch-up over 2,000 changed notes beside listing the vault's notes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "bench_dir.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/catchup/vault_catchup_source.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/viewstate/view_state.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

constexpr char kNote[] = "Long.md";
// Of the same length: the store keeps the changes of the note whose history was read last, so the
// timed reads take turns with this one to read a history afresh, as opening a note does.
constexpr char kOther[] = "Other.md";
constexpr int kVersions = 1000;
constexpr int kChangedNotes = 2000;

// The vault's versions as three people wrote them, taking turns every `turn` versions.
class ThreeAuthors final : public reconcile::CatchupSource {
 public:
  ThreeAuthors(reconcile::VaultContext& cx, reconcile::Coordinator& vault, int turn)
      : vault_(cx, vault), turn_(turn) {}
  std::optional<vsync::NoteID> NoteAt(const std::string& rel) override {
    return vault_.NoteAt(rel);
  }
  void Checkpoint(const vsync::NoteID& note) override { vault_.Checkpoint(note); }
  uint64_t Revision(const vsync::NoteID& note) override { return vault_.Revision(note); }
  std::string FrontierKey(const vsync::NoteID& note) override { return vault_.FrontierKey(note); }
  tavry::base::Result<std::vector<vsync::Version>> History(const vsync::NoteID& note) override {
    return Signed(vault_.History(note));
  }
  tavry::base::Result<std::vector<vsync::Version>> Versions(const vsync::NoteID& note) override {
    return Signed(vault_.Versions(note));
  }
  std::string RecordedTitle(const std::string& rel) override { return vault_.RecordedTitle(rel); }
  std::string TitleAtVersion(const vsync::NoteID& note, const vsync::Hash32& v) override {
    return vault_.TitleAtVersion(note, v);
  }
  tavry::base::Result<std::vector<std::string>> WordsAtVersions(
      const vsync::NoteID& note, const std::vector<vsync::Hash32>& v) override {
    return vault_.WordsAtVersions(note, v);
  }
  std::string FolderIDAt(const std::string& path) override { return vault_.FolderIDAt(path); }
  std::shared_ptr<const std::vector<tavry::vault::NoteEntry>> Notes() override {
    return vault_.Notes();
  }

 private:
  tavry::base::Result<std::vector<vsync::Version>> Signed(
      tavry::base::Result<std::vector<vsync::Version>> versions) {
    if (!versions.ok()) return versions;
    for (size_t i = 0; i < versions->size(); ++i) {
      (*versions)[i].user = vsync::UserID16{static_cast<uint8_t>(1 + (i / turn_) % 3)};
      (*versions)[i].is_signed = true;
    }
    return versions;
  }
  reconcile::VaultCatchupSource vault_;
  const size_t turn_;
};

struct BenchVault {
  BenchDir dir;
  std::unique_ptr<reconcile::Coordinator> c;
  vsync::NoteID note{}, other{};
  std::vector<vsync::Version> history;
  BenchVault() {
    tavry::base::SetLogSink([](std::string_view) {});
    auto opened = reconcile::Coordinator::Open(dir.path(), {});
    if (!opened.ok() || !(*opened)->Settle().ok()) std::abort();
    c = *std::move(opened);
    for (const char* rel : {kNote, kOther}) {
      std::string body = "# Long\n";
      if (!c->edits().CreateNote(rel, body).ok()) std::abort();
      for (int i = 1; i < kVersions; ++i) {
        body += "line " + std::to_string(i) + "\n";
        if (!c->edits().SetNoteBody(rel, body).ok()) std::abort();
      }
    }
    note = *c->notes().NoteIDForPath(kNote);
    other = *c->notes().NoteIDForPath(kOther);
    history = *c->history().HistoryByID(note);
    for (int i = 0; i < kChangedNotes; ++i) {
      if (!c->edits().CreateNote("Projects/n" + std::to_string(i) + ".md", "# n\n").ok()) {
        std::abort();
      }
    }
  }
  std::unique_ptr<reconcile::Catchups> Catchups(int turn) {
    auto made = std::make_unique<reconcile::Catchups>(
        std::make_unique<ThreeAuthors>(reconcile::VaultInside(*c).context(), *c, turn),
        c->view_state().views());
    const int64_t noon = history.back().time;
    made->SetClockForTesting([noon] { return noon; });
    return made;
  }
  // The first version seen, or the second: a mark the cached catch-up was not computed from.
  void SeenAt(size_t version) {
    const vsync::Version& v = history.at(version);
    if (!c->view_state().views().SetSeen(note, tavry::base::Hex(v.hash), "", v.time, v.time).ok()) {
      std::abort();
    }
  }
};

// Made on first use and closed before the process's exit handlers, which the close still needs.
std::unique_ptr<BenchVault>& TheVault() {
  static std::unique_ptr<BenchVault> v;
  return v;
}
BenchVault& Vault() {
  if (!TheVault()) TheVault() = std::make_unique<BenchVault>();
  return *TheVault();
}

void BM_CatchupHit(benchmark::State& state) {
  BenchVault& v = Vault();
  auto catchups = v.Catchups(100);
  v.SeenAt(0);
  if (catchups->Catchup(kNote)->changes.empty()) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(catchups->Catchup(kNote));
}
BENCHMARK(BM_CatchupHit)->Unit(benchmark::kMicrosecond);

// Every catch-up computed: the mark alternates, so the cached one never matches.
void BM_CatchupHit_Baseline(benchmark::State& state) {
  BenchVault& v = Vault();
  auto catchups = v.Catchups(100);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    v.SeenAt(i++ % 2);
    state.ResumeTiming();
    benchmark::DoNotOptimize(catchups->Catchup(kNote));
  }
}
BENCHMARK(BM_CatchupHit_Baseline)->Unit(benchmark::kMicrosecond);

// 1,000 versions by three people taking turns: argument 1 each writing a third in one go, 10
// each taking ten versions in turn (100 runs, 50 of them diffed).
void BM_Catchup1000(benchmark::State& state) {
  BenchVault& v = Vault();
  const int turn = state.range(0) == 1 ? kVersions / 3 + 1 : 10;
  auto catchups = v.Catchups(turn);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    v.SeenAt(i++ % 2);
    benchmark::DoNotOptimize(v.c->history().HistoryByID(v.other));
    state.ResumeTiming();
    benchmark::DoNotOptimize(catchups->Catchup(kNote));
  }
}
BENCHMARK(BM_Catchup1000)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Catchup1000_Baseline(benchmark::State& state) {
  BenchVault& v = Vault();
  for (auto _ : state) {
    state.PauseTiming();
    benchmark::DoNotOptimize(v.c->history().HistoryByID(v.other));
    state.ResumeTiming();
    benchmark::DoNotOptimize(v.c->history().HistoryByID(v.note));
  }
}
BENCHMARK(BM_Catchup1000_Baseline)->Unit(benchmark::kMillisecond);

void BM_FolderCatchup(benchmark::State& state) {
  BenchVault& v = Vault();
  auto catchups = v.Catchups(100);
  const std::string folder = v.c->folders().FolderIDAt("Projects");
  if (folder.empty() || !v.c->view_state().views().SetFolderSeen(folder, 1).ok()) std::abort();
  if (catchups->FolderCatchup("Projects").more != kChangedNotes - 40) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(catchups->FolderCatchup("Projects"));
}
BENCHMARK(BM_FolderCatchup)->Unit(benchmark::kMicrosecond);

// The vault's notes listed: what the folder's catch-up walks.
void BM_FolderCatchup_Baseline(benchmark::State& state) {
  BenchVault& v = Vault();
  for (auto _ : state) {
    auto notes = v.c->notes().NoteList();
    std::vector<tavry::vault::NoteEntry> live(notes->begin(), notes->end());
    benchmark::DoNotOptimize(live);
  }
}
BENCHMARK(BM_FolderCatchup_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheVault().reset();
}
