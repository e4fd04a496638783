// One push of 100 editor operations to a whiteboard of 10,000 elements, through the vault's
// editor handles: applied, committed, stored, projected and written to the board's file (plain
// files on, the vault on /dev/shm so that syncs cost nothing and the engine's own work shows).
// Each iteration moves the same 100 elements to the other of two places, so every push changes
// the board. BM_PushHundredOps/1 keeps the body equal to the board's SVG, as boards are stored;
// /2 writes the board bodyless, to show what keeping the body costs. Baseline in the same run:
// BM_SameOpsInMemory, the same operations applied to the board's document in memory and
// committed (ApplyCanvasOps then SyncCanvas), nothing stored.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "canvas/svg.h"
#include "localsettings/localsettings.h"
#include "many_elements.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"

namespace {

using tavry::canvas::Element;
using tavry::canvas::Op;

constexpr int kElements = 10000;
constexpr int kOps = 100;

tavry::canvas::Doc Header() {
  tavry::canvas::Doc header;
  header.title = "Big board";
  return header;
}

// 100 elements spread over the board, moved to one of two places by turn.
std::vector<Op> Moves(int turn) {
  std::vector<Op> ops;
  for (int i = 0; i < kOps; i++) {
    Op op;
    op.op = "set";
    op.id = "e" + std::to_string(i * (kElements / kOps));
    op.props["p"] = turn % 2 == 0 ? "1000,1000" : "1040,1000";
    ops.push_back(std::move(op));
  }
  return ops;
}

void BM_PushHundredOps(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  (void)tavry::localsettings::Update(dir.path(), nullptr,
                                     [](auto& s) { s.plaintext_files = true; });
  (void)tavry::atomicfile::WriteFile(
      dir.path() + "/Big.svg", tavry::canvas::Marshal(ManyElements(kElements), Header()), 0644);
  auto opened = tavry::reconcile::Coordinator::Open(dir.path(), {});
  if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
  std::unique_ptr<tavry::reconcile::Coordinator> c = std::move(*opened);
  c->WaitSettled();
  c->live().SetWritesBodyless(state.range(0) == 2);
  auto canvas = c->live().OpenCanvas("Big.svg");
  if (!canvas.ok()) return state.SkipWithError(canvas.error().Text().c_str());
  std::string version = canvas->version;
  int turn = 0;
  for (auto _ : state) {
    auto pushed = c->live().PushCanvasOps(canvas->handle, version, Moves(turn++));
    if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
    version = pushed->version;
  }
  (void)c->Close();
}
BENCHMARK(BM_PushHundredOps)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SameOpsInMemory(benchmark::State& state) {
  tavry::crdt::Doc doc =
      tavry::notedoc::NewWhiteboard(tavry::notedoc::RandomActor(), ManyElements(kElements),
                                    "Big.svg", false, Header(), "")
          .value();
  int turn = 0;
  for (auto _ : state) {
    if (!tavry::notedoc::ApplyCanvasOps(doc, Moves(turn++)).value()) {
      return state.SkipWithError("nothing moved");
    }
    (void)tavry::notedoc::SyncCanvas(doc, false).value();
  }
}
BENCHMARK(BM_SameOpsInMemory)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
