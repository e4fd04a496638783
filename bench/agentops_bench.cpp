// The agent writes of the operations layer: ten exact replacements in a 100 KB note, the cleaner
// of agent text over 1 MB, and an agent's EditNote end to end on a 100 KB note in a real vault.
// Each beside a baseline in the same run: ten plain find-and-replace calls on the same text, a
// copy of the megabyte, and the same edit as a plain durable file write and as the engine's body
// write without the operations layer, and EditNote as it was when it opened the note twice.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/agent_steps.h"
#include "app/agent_test_util.h"
#include "app/agent_text.h"
#include "app/app.h"
#include "app/sanitize.h"
#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace {

using tavry::app::AgentVault;
using tavry::app::App;
using tavry::app::Caller;
using tavry::app::Edit;

// About 100 KB of numbered paragraphs; "marker N" occurs once for N below 10.
std::string HundredKB() {
  std::string text = "# Long\n\n";
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += "Paragraph " + std::to_string(i) + " says something about the plan, ";
    if (i % 100 == 0 && i / 100 < 10) text += "marker " + std::to_string(i / 100) + ". ";
    text += "and then some more words follow to fill the line.\n\n";
  }
  return text;
}

std::vector<Edit> TenEdits() {
  std::vector<Edit> edits;
  for (int i = 0; i < 10; ++i) {
    edits.push_back({"marker " + std::to_string(i) + ".", "changed " + std::to_string(i) + "."});
  }
  return edits;
}

void BM_ApplyEdits10On100KB(benchmark::State& state) {
  const std::string body = HundredKB();
  const std::vector<Edit> edits = TenEdits();
  for (auto _ : state) benchmark::DoNotOptimize(tavry::app::ApplyEdits(body, edits));
}
BENCHMARK(BM_ApplyEdits10On100KB)->Unit(benchmark::kMicrosecond);

void BM_BaselineFindReplace10On100KB(benchmark::State& state) {
  const std::string body = HundredKB();
  const std::vector<Edit> edits = TenEdits();
  for (auto _ : state) {
    std::string text = body;
    for (const Edit& e : edits) text.replace(text.find(e.old_text), e.old_text.size(), e.new_text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BaselineFindReplace10On100KB)->Unit(benchmark::kMicrosecond);

// A megabyte of Markdown with the forms the cleaner looks for scattered through it.
std::string OneMB() {
  std::string text;
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    text += "Line " + std::to_string(i) + " of notes with caf\u00e9 words and a [[link]].\n";
    if (i % 50 == 0) text += "![pic](https://example.org/p" + std::to_string(i) + ".png)\n";
    if (i % 70 == 0) text += "<img src=\"https://example.org/i.png\"> and <b>bold</b>\n";
    if (i % 90 == 0) text += "hidden\u200b mark\n";
  }
  return text;
}

void BM_SanitizeAgentText1MB(benchmark::State& state) {
  const std::string text = OneMB();
  for (auto _ : state) benchmark::DoNotOptimize(tavry::app::SanitizeAgentText(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SanitizeAgentText1MB)->Unit(benchmark::kMillisecond);

void BM_BaselineCopy1MB(benchmark::State& state) {
  const std::string text = OneMB();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BaselineCopy1MB)->Unit(benchmark::kMillisecond);

std::unique_ptr<AgentVault>& VaultSlot() {
  static std::unique_ptr<AgentVault> vault;
  return vault;
}

AgentVault& Vault() {
  std::unique_ptr<AgentVault>& vault = VaultSlot();
  if (!vault)
    vault = std::make_unique<AgentVault>(
        std::vector<std::pair<std::string, std::string>>{{"Work/Long.md", HundredKB()},
                                                         {"Work/Other.md", HundredKB()},
                                                         {"Work/Third.md", HundredKB()}});
  return *vault;
}

// Flips one word of the note back and forth, so that every iteration changes it; the note keeps
// its state between the runs the library makes.
void BM_EditNote100KB(benchmark::State& state) {
  App app(Vault().shell());
  const Caller agent = Vault().Agent({{"Work", "writer"}});
  for (auto _ : state) {
    auto read = app.ReadNoteAt("Work/Long.md", agent);
    const bool marked = read->body.find("marker 5.") != std::string::npos;
    const std::vector<Edit> edit = {marked ? Edit{"marker 5.", "changed 5."}
                                           : Edit{"changed 5.", "marker 5."}};
    auto written = app.EditNote("Work/Long", read->version, edit, agent);
    if (!written.ok()) state.SkipWithError(written.error().Text().c_str());
  }
}
BENCHMARK(BM_EditNote100KB)->Unit(benchmark::kMillisecond);

// The write as it was made before one handle served both reads: the version checked on one open,
// the body set, and the new version read on another, under the same provenance.
void BM_BaselineEditNoteOpenedTwice100KB(benchmark::State& state) {
  App app(Vault().shell());
  const Caller agent = Vault().Agent({{"Work", "writer"}});
  tavry::reconcile::Coordinator& c = Vault().c();
  const std::string path = "Work/Third.md";
  for (auto _ : state) {
    auto read = app.ReadNoteAt(path, agent);
    auto written = c.edits().WithProvenanceAt(
        path,
        [&]() -> tavry::base::Result<void> {
          TAVRY_ASSIGN_OR_RETURN(tavry::app::Versioned now, tavry::app::NoteSnapshot(c, path));
          if (now.version != read->version) return tavry::app::ErrStale;
          const bool marked = now.body.find("marker 5.") != std::string::npos;
          TAVRY_ASSIGN_OR_RETURN(
              tavry::app::BodyChange change,
              tavry::app::ApplyEdits(now.body, {marked ? Edit{"marker 5.", "changed 5."}
                                                       : Edit{"changed 5.", "marker 5."}}));
          TAVRY_RETURN_IF_ERROR(c.edits().SetNoteBody(path, change.body));
          TAVRY_ASSIGN_OR_RETURN(tavry::app::Versioned after, tavry::app::NoteSnapshot(c, path));
          benchmark::DoNotOptimize(after.version);
          return tavry::base::Ok();
        },
        agent.Provenance());
    if (!written.ok()) state.SkipWithError(written.error().Text().c_str());
  }
}
BENCHMARK(BM_BaselineEditNoteOpenedTwice100KB)->Unit(benchmark::kMillisecond);

void BM_BaselineEngineBodyWrite100KB(benchmark::State& state) {
  const std::string a = HundredKB();
  std::string b = a;
  b.replace(b.find("marker 5."), 9, "changed 5.");
  bool flipped = false;
  for (auto _ : state) {
    // The same text twice in a row would write nothing.
    auto set = Vault().c().edits().SetNoteBody("Work/Other.md", flipped ? a : b);
    if (!set.ok()) state.SkipWithError(set.error().Text().c_str());
    flipped = !flipped;
  }
}
BENCHMARK(BM_BaselineEngineBodyWrite100KB)->Unit(benchmark::kMillisecond);

void BM_BaselineDurableFileWrite100KB(benchmark::State& state) {
  const BenchDir dir;
  const std::string text = HundredKB();
  int round = 0;
  for (auto _ : state) {
    (void)tavry::atomicfile::WriteFile(dir.path() + "/Long.md", text + std::to_string(round++),
                                       0644);
  }
}
BENCHMARK(BM_BaselineDurableFileWrite100KB)->Unit(benchmark::kMillisecond);

// Closed while everything its tasks use is still alive, and before its folder goes.
void CloseFixture() { VaultSlot().reset(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
