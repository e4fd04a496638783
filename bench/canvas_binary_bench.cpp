// A board of 10,000 elements in its binary form against its SVG file, in the same run: writing
// (AppendBinary against Marshal) and reading (ParseBinary against Parse). The board is the one its
// own file reads back as, so both forms carry the same elements.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas/binary.h"
#include "canvas/svg.h"

namespace {

using namespace tavry::canvas;

// One row of the table in Generate. The pointers refer to string literals, which live as long as
// the program, so a row can be copied freely.
struct Shape {
  const char* kind;
  std::vector<std::pair<const char*, const char*>> props;  // besides the position
};

std::vector<Element> Generate(int n) {
  const std::vector<Shape> shapes = {
      {"rect", {{"s", "120,80"}, {"fill", "#ffeecc"}, {"stroke", "#333333"}, {"rot", "15"}}},
      {"ellipse", {{"s", "90,60"}, {"tx", "Label [[Plan]]"}, {"fs", "14"}}},
      {"text", {{"tx", "Some text & more\nsecond line"}, {"link", "Notes/A"}}},
      {"arrow", {{"p2", "300,400"}, {"stroke", "#ff8800"}, {"sw", "2"}}},
      {"image", {{"s", "200,150"}, {"src", "attachments/pic.png"}}},
      {"prose", {{"s", "240,120"}, {"tx", "Hello world\nsecond"}}},
  };
  std::vector<Element> board;
  for (int i = 0; i < n; ++i) {
    // Kinds repeat every six elements: index 405 is 3 past a multiple of six, so e405 is an arrow,
    // at 67.5, 22.5 on the 200-wide grid.
    const Shape& shape = shapes[i % shapes.size()];
    Element e;
    e.id = fmt::format("e{}", i);
    e.kind = shape.kind;
    e.z = fmt::format("a{}", i % 997);
    e.Set("p", PackPos(i % 200 * 13.5, i / 200 * 11.25));
    // No row lists "p", so these calls leave the position set above untouched.
    for (const auto& [key, value] : shape.props) e.Set(key, value);
    board.push_back(std::move(e));
  }
  return board;
}

// The other two fixtures are built from this one on demand, so a single benchmark can be run alone
// through a filter.
const Board& TenThousand() {
  static const auto* board =
      new Board(Parse(Marshal(Generate(10000), Doc{"Bench", "", "", {}, ""})).value());
  return *board;
}

const std::string& TenThousandFile() {
  // Written from the parsed board, not from Generate's elements, so that it matches what
  // TenThousandBinary encodes.
  static const auto* text = new std::string(Marshal(TenThousand().elements, TenThousand().doc));
  return *text;
}

const std::string& TenThousandBinary() {
  static const auto* bytes = [] {
    auto* out = new std::string;
    AppendBinary(*out, TenThousand().elements, TenThousand().doc);
    return out;
  }();
  return *bytes;
}

void BM_BinaryWrite(benchmark::State& state) {
  const Board& board = TenThousand();
  for (auto _ : state) {
    // AppendBinary adds to the string it is given. A string kept across iterations would grow with
    // every pass and reuse its memory, while Marshal returns a new one each time.
    std::string bytes;
    AppendBinary(bytes, board.elements, board.doc);
    benchmark::DoNotOptimize(bytes);
  }
  // Read after the loop, so that encoding the fixture on first use is not timed.
  state.counters["bytes"] = static_cast<double>(TenThousandBinary().size());
}
BENCHMARK(BM_BinaryWrite)->Unit(benchmark::kMillisecond);

void BM_BinaryWriteBaselineSvg(benchmark::State& state) {
  const Board& board = TenThousand();
  for (auto _ : state) {
    std::string text = Marshal(board.elements, board.doc);
    benchmark::DoNotOptimize(text);
  }
  // The same counter name as in BM_BinaryWrite puts the two sizes in one column.
  state.counters["bytes"] = static_cast<double>(TenThousandFile().size());
}
BENCHMARK(BM_BinaryWriteBaselineSvg)->Unit(benchmark::kMillisecond);

void BM_BinaryRead(benchmark::State& state) {
  const std::string& bytes = TenThousandBinary();
  for (auto _ : state) {
    auto board = ParseBinary(bytes);
    benchmark::DoNotOptimize(board);
  }
}
BENCHMARK(BM_BinaryRead)->Unit(benchmark::kMillisecond);

// Compare this with BM_BinaryRead by time per board; the two inputs are different encodings, so a
// rate per byte would not be like for like.
void BM_BinaryReadBaselineSvg(benchmark::State& state) {
  const std::string& text = TenThousandFile();
  for (auto _ : state) {
    auto board = Parse(text);
    benchmark::DoNotOptimize(board);
  }
}
BENCHMARK(BM_BinaryReadBaselineSvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
