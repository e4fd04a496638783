// Whiteboard documents of 5,000 elements.
//
// BM_MoveOneAndCommit/<schema>: one element moved by the editor and committed (ApplyCanvasOps then
// SyncCanvas), alternating between two places so that every iteration writes. Schema 2 keeps the
// body empty; schema 1 also rewrites the body's SVG text. Baseline in the same run:
// BM_MoveOnePlainPut, the same position written straight into the element map and committed.
//
// BM_FileText: the file text written from the document. Baseline in the same run:
// BM_MarshalOnly, the SVG writer alone over the elements in memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "canvas/svg.h"
#include "notedoc/board.h"

namespace {

using tavry::crdt::Doc;
using namespace tavry::notedoc;
using tavry::canvas::Element;

constexpr int kElements = 5000;

std::vector<Element> ManyElements() {
  std::vector<Element> out;
  for (int i = 0; i < kElements; i++) {
    Element e;
    e.id = "e" + std::to_string(i);
    e.z = "a" + std::to_string(100000 + i);
    std::string x = std::to_string(i % 100 * 40), y = std::to_string(i / 100 * 40);
    if (i % 3 == 0) {
      e.kind = "text";
      e.Set("p", x + "," + y);
      e.Set("tx", "note number " + std::to_string(i));
      e.Set("fs", "16");
    } else {
      e.kind = i % 3 == 1 ? "rect" : "ellipse";
      e.Set("p", x + "," + y);
      e.Set("s", "30,20");
      e.Set("fill", "#3366cc");
      e.Set("stroke", "#000000");
    }
    out.push_back(std::move(e));
  }
  return out;
}

Doc Board(bool bodyless) {
  tavry::canvas::Doc header;
  header.title = "Big board";
  return NewWhiteboard(RandomActor(), ManyElements(), "Big.svg", bodyless, header, "").value();
}

tavry::canvas::Op Move(int n) {
  tavry::canvas::Op op;
  op.op = "set";
  op.id = "e2500";
  op.props["p"] = n % 2 == 0 ? "1000,1000" : "1040,1000";
  return op;
}

void BM_MoveOneAndCommit(benchmark::State& state) {
  bool bodyless = state.range(0) == 2;
  Doc doc = Board(bodyless);
  int n = 0;
  for (auto _ : state) {
    if (!ApplyCanvasOps(doc, {Move(n++)}).value()) state.SkipWithError("nothing moved");
    SyncCanvas(doc, bodyless).value();
  }
}
BENCHMARK(BM_MoveOneAndCommit)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MoveOnePlainPut(benchmark::State& state) {
  Doc doc = Board(true);
  ObjId els = MapObjs(doc, MapObjs(doc, kRootObjId, "canvas")[0], "els")[0];
  ObjId el = MapObjs(doc, els, "e2500")[0];
  int n = 0;
  for (auto _ : state) {
    doc.Put(el, "p", tavry::crdt::NewStr(Move(n++).props["p"]));
    doc.Commit("canvas", CommitTime());
  }
}
BENCHMARK(BM_MoveOnePlainPut)->Unit(benchmark::kMicrosecond);

void BM_FileText(benchmark::State& state) {
  Doc doc = Board(true);
  for (auto _ : state) benchmark::DoNotOptimize(FileText(doc).value());
}
BENCHMARK(BM_FileText)->Unit(benchmark::kMillisecond);

void BM_MarshalOnly(benchmark::State& state) {
  std::vector<Element> elements = ManyElements();
  tavry::canvas::Doc header;
  header.title = "Big board";
  for (auto _ : state) benchmark::DoNotOptimize(tavry::canvas::Marshal(elements, header));
}
BENCHMARK(BM_MarshalOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
