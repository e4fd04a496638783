// The operations layer on a vault of 10,000 notes in 100 folders: the role check on the keystroke
// path and with a role lookup through the coordinator's folders, listing the whole tree (read
// from the folder, and from the engine's note list as the program has it attached), and
// renaming a note linked from 100 notes. Each beside a baseline in the same run: a lookup in a
// plain hash map of the operation names, the vault's own tree without the layer, and renaming a
// note that nothing links to or writing 100 note files durably.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "app/app.h"
#include "app/ops.h"
#include "app/shell_test_util.h"
#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vault/providers.h"

namespace {

using tavry::app::App;
using tavry::app::Caller;
using tavry::app::OpenVault;
using tavry::app::Subject;
using tavry::app::UICaller;

std::string NoteText(int i) {
  std::string text = "# Note " + std::to_string(i) + "\n\nWords of note " + std::to_string(i) +
                     " link to [[Note " + std::to_string(i / 2) + "]].\n";
  // The first 100 notes also link to the rename's target, half of them by path.
  if (i < 100) text += i % 2 ? "See [[Target]].\n" : "See [[f0/Target|the target]].\n";
  return text;
}

void WriteVault(const std::string& root) {
  for (int i = 0; i < 10000; ++i) {
    (void)tavry::atomicfile::WriteFile(
        root + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md", NoteText(i),
        0644);
  }
  (void)tavry::atomicfile::WriteFile(root + "/f0/Target.md", "# Target\n", 0644);
  (void)tavry::atomicfile::WriteFile(root + "/f1/Alone.md", "# Alone\n", 0644);
}

BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

std::unique_ptr<OpenVault>& VaultSlot() {
  static std::unique_ptr<OpenVault> vault;
  return vault;
}

// The generated vault, opened with its coordinator settled; one for the whole run.
OpenVault& Vault() {
  std::unique_ptr<OpenVault>& vault = VaultSlot();
  if (!vault) {
    WriteVault(Dir().path());
    vault = std::make_unique<OpenVault>(Dir().path());
    // The first tree of an opened vault reads every note's title from its file; the runs below
    // measure the tree as the user interface asks for it again and again.
    (void)vault->v().folders().Tree();
  }
  return *vault;
}

Caller AgentIn(const std::string& folder) {
  Caller agent;
  agent.kind = "mcp";
  agent.client = "bench";
  tavry::app::FolderID id{};
  auto bytes = tavry::base::FromHex(Vault().c()->folders().FolderIDAt(folder));
  if (bytes && bytes->size() == id.size()) std::copy(bytes->begin(), bytes->end(), id.begin());
  agent.grant.folders[id] = "writer";
  agent.grant.folders[tavry::app::kWholeVault] = "reader";
  return agent;
}

void BM_CheckKeystroke(benchmark::State& state) {
  App app(Vault().shell());
  const Caller ui = UICaller();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        app.Check("PushEdit", Subject::Handle("0123456789abcdef01234567"), ui));
  }
}
BENCHMARK(BM_CheckKeystroke);

void BM_CheckWithRoleLookup(benchmark::State& state) {
  App app(Vault().shell());
  const Caller agent = AgentIn("f7");
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.Check("EditNote", Subject::Note("f7/Note 7.md"), agent));
  }
}
BENCHMARK(BM_CheckWithRoleLookup);

void BM_BaselineOperationNameLookup(benchmark::State& state) {
  std::unordered_map<std::string, int> names;
  for (const char* op : {"PushEdit", "OpenDoc", "EditNote", "ReadNote", "List", "Search"}) {
    names.emplace(op, 1);
  }
  for (auto _ : state) benchmark::DoNotOptimize(names.find("PushEdit"));
}
BENCHMARK(BM_BaselineOperationNameLookup);

void BM_ListWholeTree(benchmark::State& state) {
  App app(Vault().shell());
  size_t top = 0;
  for (auto _ : state) top = (*app.List(UICaller()))->size();
  state.counters["top_entries"] = static_cast<double>(top);
}
BENCHMARK(BM_ListWholeTree)->Unit(benchmark::kMillisecond);

// The same vault with the engine's note list attached, as the program attaches it once the
// coordinator is open: the tree is kept until a note or folder changes.
class EngineNoteList : public tavry::vault::NoteList {
 public:
  explicit EngineNoteList(tavry::reconcile::Coordinator* c) : c_(c) {}
  std::vector<std::string> ListFolders() override { return c_->folders().LiveFolders(); }
  tavry::vault::NoteEntries ListNotes() override { return c_->notes().NoteList(); }

 private:
  tavry::reconcile::Coordinator* c_;
};

void BM_ListWholeTreeFromTheEngineList(benchmark::State& state) {
  OpenVault& opened = Vault();
  auto listed = tavry::vault::Vault::Open(Dir().path());
  if (!listed.ok()) return state.SkipWithError(listed.error().Text().c_str());
  (*listed)->providers().SetNoteList(std::make_shared<EngineNoteList>(opened.c()));
  tavry::app::TestShell shell(*listed, opened.c());
  App app(shell);
  size_t top = 0;
  for (auto _ : state) top = (*app.List(UICaller()))->size();
  state.counters["top_entries"] = static_cast<double>(top);
}
BENCHMARK(BM_ListWholeTreeFromTheEngineList)->Unit(benchmark::kMicrosecond);

void BM_ListWholeTreeForAnAgent(benchmark::State& state) {
  App app(Vault().shell());
  const Caller agent = AgentIn("f7");
  for (auto _ : state) benchmark::DoNotOptimize(app.List(agent));
}
BENCHMARK(BM_ListWholeTreeForAnAgent)->Unit(benchmark::kMillisecond);

void BM_BaselineVaultTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Vault().v().folders().Tree());
}
BENCHMARK(BM_BaselineVaultTree)->Unit(benchmark::kMillisecond);

// Renames the note back and forth between two names, so that every iteration moves it.
void Rename(benchmark::State& state, const std::string& folder, const std::string& a,
            const std::string& b) {
  App app(Vault().shell());
  bool at_a = true;
  for (auto _ : state) {
    auto renamed = app.RenameNote(folder + "/" + (at_a ? a : b) + ".md", at_a ? b : a, UICaller());
    if (!renamed.ok()) state.SkipWithError(renamed.error().Text().c_str());
    at_a = !at_a;
  }
}

void BM_RenameLinkedFrom100(benchmark::State& state) { Rename(state, "f0", "Target", "Goal"); }
BENCHMARK(BM_RenameLinkedFrom100)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BaselineRenameUnlinked(benchmark::State& state) { Rename(state, "f1", "Alone", "Solo"); }
BENCHMARK(BM_BaselineRenameUnlinked)->Unit(benchmark::kMillisecond)->Iterations(10);

// The least a rename of a note linked from 100 notes writes: 100 note files replaced durably, one
// after another.
void BM_BaselineWrite100FilesDurably(benchmark::State& state) {
  const BenchDir dir;
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      (void)tavry::atomicfile::WriteFile(dir.path() + "/n" + std::to_string(i) + ".md",
                                         NoteText(i) + std::to_string(round), 0644);
    }
    ++round;
  }
}
BENCHMARK(BM_BaselineWrite100FilesDurably)->Unit(benchmark::kMillisecond)->Iterations(10);

// Closed while everything its tasks use is still alive, and before its folder goes.
void CloseFixture() { VaultSlot().reset(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
