// A board of 10,000 elements of the usual mix: reading its file, writing it, and the boxes of all
// its elements. Each is run beside a baseline over the same data in the same run: the XML token
// walk alone for reading, ordering the live elements for writing, reading every element's
// position and size for the boxes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "canvas/bounds.h"
#include "canvas/svg.h"
#include "canvas/xml_reader.h"

namespace {

using namespace tavry::canvas;

// The board depends on n alone, so every run measures the same data. Kinds come round every eight
// elements, giving 1,250 of each among 10,000, and the ids are distinct because each carries its
// index.
std::vector<Element> Board(int n) {
  std::vector<Element> board;
  for (int i = 0; i < n; ++i) {
    Element e;
    e.id = "e" + std::to_string(i);
    // Only 997 distinct z values exist, so from index 997 on elements share them: e3 and e1000
    // both get "a3". Ordering this board therefore has to deal with equal keys as well as unsorted
    // ones.
    e.z = "a" + std::to_string(i % 997);
    // Lays elements on a grid 200 wide; the integer division in y picks the row. Index 405 is
    // column 5 of row 2, so x is 67.5 and y is 22.5. std::to_string writes six decimals, so the
    // file holds "67.500000", which makes the numbers longer to read than hand-written ones.
    std::string x = std::to_string(i % 200 * 13.5), y = std::to_string(i / 200 * 11.25);
    switch (i % 8) {
      case 0:
        e.kind = "rect";
        e.props = {{"p", x + "," + y}, {"s", "120,80"}, {"fill", "#ffeecc"}, {"stroke", "#333"},
                   {"sw", "2"},        {"r", "6"},      {"rot", "15"}};
        break;
      case 1:
        e.kind = "ellipse";
        e.props = {{"p", x + "," + y}, {"s", "90,60"}, {"tx", "Label [[Plan]]"}, {"fs", "14"}};
        break;
      case 2:
        e.kind = "text";
        e.props = {
            {"p", x + "," + y}, {"tx", "Some text & more\nsecond line"}, {"link", "Notes/A"}};
        break;
      case 3:
        // Both ends name elements that exist once n is at least 3: e1 is an ellipse and e2 a text.
        // Changing the order of the cases changes what the arrows are tied to.
        e.kind = "arrow";
        e.props = {{"p", x + "," + y}, {"p2", "300,400"}, {"stroke", "#ff8800"},
                   {"sw", "2"},        {"from", "e1"},    {"to", "e2"}};
        break;
      case 4:
        // A pen has no "p"; its grid position goes into the first point of the path, and the other
        // points are the same for every pen.
        e.kind = "pen";
        e.props = {{"d", "M" + x + " " + y + " L10 20 L30 40 L50 60 L70 80"}, {"stroke", "#000"}};
        break;
      case 5:
        e.kind = "image";
        e.props = {{"p", x + "," + y}, {"s", "200,150"}, {"src", "attachments/pic.png"}};
        break;
      case 6:
        e.kind = "prose";
        e.props = {{"p", x + "," + y},
                   {"s", "240,120"},
                   {"tx", "Hello world\nsecond"},
                   {"wf", ";15.5;6:0:b,5\n;15.5;6:0:::ff0000"},
                   {"wd", "code,0,2,40,18,3,0"}};
        break;
      default:
        e.kind = "highlight";
        e.props = {{"q", "10,20,30,5 10,30,50,5"}, {"mk", "ul"}, {"span", "3,10"}};
        break;
    }
    board.push_back(std::move(e));
  }
  return board;
}

// Built on the first call and kept until the process ends, so the reference stays valid for every
// benchmark. Callers fetch it before their timing loop, which keeps the building out of the
// measured time.
const std::vector<Element>& TenThousand() {
  static const auto* board = new std::vector<Element>(Board(10000));
  return *board;
}

const std::string& TenThousandFile() {
  static const auto* text = new std::string(Marshal(TenThousand(), Doc{"Bench", "", "", {}, ""}));
  return *text;
}

// Shares its text with BM_ParseBaselineTokens, so the two byte rates compare directly. The parsed
// board is destroyed at the end of each iteration, and freeing it is part of the time.
void BM_Parse(benchmark::State& state) {
  const std::string& text = TenThousandFile();
  for (auto _ : state) {
    auto board = Parse(text);
    benchmark::DoNotOptimize(board);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseBaselineTokens(benchmark::State& state) {
  const std::string& text = TenThousandFile();
  for (auto _ : state) {
    // A reader moves forward through its text, so each iteration needs a new one to walk the file
    // from the start.
    XmlReader r(text);
    XmlToken tok;
    // The token count gives the walk a result to hand to DoNotOptimize. The loop ends at the end
    // of the text or at the first token that is not ok.
    size_t n = 0;
    while (r.Next(&tok).ok() && tok.kind != XmlToken::kEof) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBaselineTokens)->Unit(benchmark::kMillisecond);

// A drawing as another program writes it: namespace declarations on the root, metadata,
// gradients that take their stops from one another by prefixed references, and layers of shapes
// whose attributes carry that program's prefixes. The layers are kept whole.
const std::string& ForeignFile() {
  static const auto* text = [] {
    // Every prefix used further down has to be declared on this root, or the text is no longer
    // well-formed under XML namespaces.
    auto* out = new std::string(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
        "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" width=\"800\" height=\"600\">\n"
        "<metadata><rdf:RDF><rdf:Description><dc:title>Drawing</dc:title></rdf:Description>"
        "</rdf:RDF></metadata>\n<defs>");
    for (int i = 0; i < 200; ++i) {
      *out += "<linearGradient id=\"g" + std::to_string(i) +
              "\" xlink:href=\"#base\" x1=\"0\" "
              "y1=\"0\" x2=\"1\" y2=\"1\"/>";
    }
    *out += "</defs>\n";
    // Each of the 100 layers holds 100 paths and 100 ellipses, 20,000 shapes in all.
    for (int layer = 0; layer < 100; ++layer) {
      *out += "<g inkscape:label=\"Layer " + std::to_string(layer) +
              "\" inkscape:groupmode=\"layer\">\n";
      for (int i = 0; i < 100; ++i) {
        // Numbers run on across layers so that no two paths are alike: shape 7 of layer 3 gets
        // "307" as its x and is filled from gradient g7.
        std::string n = std::to_string(layer * 100 + i);
        *out += "<path d=\"M" + n + " 10 C 20 30 40 50 60 70\" fill=\"url(#g" +
                std::to_string(i % 200) +
                ")\" sodipodi:nodetypes=\"cc\" inkscape:connector-curvature=\"0\"/>\n"
                "<ellipse cx=\"" +
                n +
                "\" cy=\"12.5\" rx=\"3.1415\" ry=\"2.7183\" "
                "inkscape:label=\"dot\"/>\n";
      }
      *out += "</g>\n";
    }
    // These ellipses stand directly under the root, outside any layer, yet still carry a prefixed
    // attribute.
    for (int i = 0; i < 2000; ++i) {
      *out += "<ellipse cx=\"" + std::to_string(i) +
              "\" cy=\"3\" rx=\"1.0427\" ry=\"2.25\" "
              "inkscape:label=\"e\"/>\n";
    }
    *out += "</svg>\n";
    return out;
  }();
  return *text;
}

void BM_ParseForeign(benchmark::State& state) {
  const std::string& text = ForeignFile();
  for (auto _ : state) {
    auto board = Parse(text);
    benchmark::DoNotOptimize(board);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseForeign)->Unit(benchmark::kMillisecond);

void BM_MarshalForeign(benchmark::State& state) {
  // Parsed once, before timing starts, so the loop measures writing alone. The header comes from
  // the same parse as the elements and is written with them.
  static const auto* board = new tavry::canvas::Board(*Parse(ForeignFile()));
  for (auto _ : state) {
    std::string text = Marshal(board->elements, board->doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MarshalForeign)->Unit(benchmark::kMillisecond);

void BM_Marshal(benchmark::State& state) {
  const std::vector<Element>& board = TenThousand();
  for (auto _ : state) {
    // The header is empty here, unlike the one in TenThousandFile, so this text is not byte for
    // byte the file that BM_Parse reads.
    std::string text = Marshal(board, Doc{});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Marshal)->Unit(benchmark::kMillisecond);

void BM_MarshalBaselineLive(benchmark::State& state) {
  const std::vector<Element>& board = TenThousand();
  for (auto _ : state) {
    // The board is const, so the ordered result holds copies; making and freeing them counts
    // towards this baseline.
    std::vector<Element> live = Live(board);
    benchmark::DoNotOptimize(live);
  }
}
BENCHMARK(BM_MarshalBaselineLive)->Unit(benchmark::kMillisecond);

void BM_Bounds(benchmark::State& state) {
  const std::vector<Element>& board = TenThousand();
  for (auto _ : state) {
    auto box = Bounds(board);
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_Bounds)->Unit(benchmark::kMillisecond);

void BM_BoundsBaselinePositions(benchmark::State& state) {
  const std::vector<Element>& board = TenThousand();
  for (auto _ : state) {
    // The sum means nothing as geometry. It uses one number from each position and each size so
    // that neither call can be dropped as unused.
    double sum = 0;
    for (const Element& e : board) sum += e.Pos().first + e.Size().second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BoundsBaselinePositions)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
