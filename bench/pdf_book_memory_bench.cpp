// Peak memory of converting every page of a long book, each page's picture written to a file and
// released as it comes, beside mutool drawing every page of the same book to SVG files: both run
// as child processes, whose peak resident sizes (MB) are the counters. The book: 352 pages of
// text in an embedded DejaVu Serif (one program for the whole book), and either every eighth page
// with a photograph-like 1,200 × 900 picture of its own (argument 0), every page a scan: a
// 1,100 × 1,400 JPEG under its text drawn invisible (argument 1), or the pictures of argument 0
// and one page under a 9,258 × 12,259 1-bit stencil mask, a scanned page's ink (argument 2).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/context.h"
#include "pagerender/pagerender.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "peer_timing.h"

namespace {

using tavry::pdfrender::xref::testing::PdfBuilder;
using tavry::pdfrender::xref::testing::StreamBody;

constexpr int kPages = 352;
// Run as `bench_pdf_book_memory --convert-book DIR`, the program converts DIR/book.pdf and exits.
constexpr const char* kConvertFlag = "--convert-book";
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

std::string Deflate(const std::string& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), 6);
  out.resize(n);
  return out;
}

std::string Picture(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::string rgb(size_t{1200} * 900 * 3, '\0');
  for (int y = 0; y < 900; ++y) {
    for (int x = 0; x < 1200; ++x) {
      char* p = rgb.data() + (size_t{1200} * y + x) * 3;
      const int n = static_cast<int>(rng() % 9);
      p[0] = static_cast<char>((x / 5 + n + seed * 17) & 255);
      p[1] = static_cast<char>((y / 4 + n) & 255);
      p[2] = static_cast<char>(((x + y) / 9 + n) & 255);
    }
  }
  return Deflate(rgb);
}

constexpr int kStencilW = 9258, kStencilH = 12259;
constexpr int kStencilPage = 100;

// Lines of dashes like a scanned page's words, 1 bit a pixel, deflated.
std::string Stencil() {
  const size_t row = (kStencilW + 7) / 8;
  std::string bits(row * kStencilH, '\0');
  std::mt19937 rng(7);
  for (int y = 0; y < kStencilH; ++y) {
    if (y % 60 >= 36) continue;  // between lines
    for (size_t b = 0; b < row; ++b) {
      if (b % 24 < 18) bits[row * static_cast<size_t>(y) + b] = static_cast<char>(rng() & 0xFF);
    }
  }
  return Deflate(bits);
}

// A noisy 1,100 × 1,400 page scan as a JPEG.
std::string Scan(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::vector<uint8_t> rgb(size_t{1100} * 1400 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = static_cast<uint8_t>(200 + rng() % 40 - (i / 3 / 1100 % 40 < 8 ? 120 : 0));
  }
  return tavry::pdfrender::image::testing::EncodeJpeg(rgb, 1100, 1400, 3);
}

std::string Book(int kind) {
  const bool scanned = kind == 1;
  const std::string font = tavry::bench::ReadAll(kFont);
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int p = 0; p < kPages; ++p) kids += fmt::format("{} 0 R ", 10 + 3 * p);
  b.Obj(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  std::string widths;
  for (int c = 32; c < 127; ++c) widths += "600 ";
  b.Obj(3,
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSerif /FirstChar 32 /LastChar 126 "
        "/Widths [" +
            widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>");
  b.Obj(4,
        "<< /Type /FontDescriptor /FontName /DejaVuSerif /Flags 32 /FontBBox [-800 -300 1800 "
        "1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 "
        "5 0 R >>");
  b.Obj(5, StreamBody(fmt::format("/Length1 {}", font.size()), font));
  if (kind == 2) {
    b.Obj(6, StreamBody(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                    "/ImageMask true /BitsPerComponent 1 /Decode [1 0] "
                                    "/Filter /FlateDecode",
                                    kStencilW, kStencilH),
                        Stencil()));
  }
  const std::string words[] = {"the",   "book", "of",   "pages", "notes", "kept",  "for",
                               "years", "and",  "read", "again", "while", "trust", "grows"};
  for (int p = 0; p < kPages; ++p) {
    const int page = 10 + 3 * p;
    const bool pictured = scanned || p % 8 == 0;
    std::string content = scanned ? "q 612 0 0 792 0 0 cm /Im Do Q BT 3 Tr " : "BT ";
    content += "/F 11 Tf 13 TL 56 740 Td ";
    for (int line = 0; line < 50; ++line) {
      std::string text;
      for (int w = 0; w < 12; ++w) text += words[(p * 7 + line * 3 + w) % 14] + " ";
      content += "(" + text + ") '";
    }
    content += " ET";
    if (pictured && !scanned) content += " q 400 0 0 300 106 300 cm /Im Do Q";
    const bool stenciled = kind == 2 && p == kStencilPage;
    if (stenciled) content += " 0 0 0.4 rg q 612 0 0 792 0 0 cm /St Do Q";
    std::string xobject = pictured ? fmt::format("/Im {} 0 R ", page + 2) : "";
    if (stenciled) xobject += "/St 6 0 R";
    if (!xobject.empty()) xobject = "/XObject << " + xobject + " >>";
    b.Obj(static_cast<uint32_t>(page),
          fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                      "<< /F 3 0 R >> {} >> /Contents {} 0 R >>",
                      xobject, page + 1));
    b.Obj(static_cast<uint32_t>(page + 1), StreamBody("", content));
    if (scanned) {
      b.Obj(static_cast<uint32_t>(page + 2),
            StreamBody("/Type /XObject /Subtype /Image /Width 1100 /Height 1400 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                       Scan(p)));
    } else if (pictured) {
      b.Obj(static_cast<uint32_t>(page + 2),
            StreamBody("/Type /XObject /Subtype /Image /Width 1200 /Height 900 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                       Picture(p)));
    }
  }
  return b.WithTable("/Root 1 0 R");
}

struct Dir {
  std::filesystem::path path;
  explicit Dir(int kind)
      : path(std::filesystem::temp_directory_path() / fmt::format("tavry-book-{}", getpid())) {
    std::filesystem::create_directories(path / "out");
    std::ofstream(path / "book.pdf", std::ios::binary) << Book(kind);
  }
  ~Dir() { std::filesystem::remove_all(path); }
};

// Runs `argv` as a process of its own (a fresh one: a forked copy of this process would count
// the book this process made); its peak resident size in MB, or -1 when it failed.
double PeakMB(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(u.ru_maxrss) / 1024;
}

// The file in one string of its size, as the import holds it.
std::string ReadBook(const std::filesystem::path& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool ConvertAll(const std::filesystem::path& dir) {
  auto doc = tavry::pagerender::OpenVector(ReadBook(dir / "book.pdf"));
  if (!doc.ok() || (*doc)->NumPages() != kPages) return false;
  bool ok = true;
  (*doc)->InOrder(tavry::base::Context{}, 4, [&](int i, tavry::pagerender::Converted c) {
    ok = ok && !c.err && c.page.complete;
    std::ofstream(dir / "out" / fmt::format("{}.pdfpage", i), std::ios::binary)
        << c.page.picture.bytes;
    return ok;
  });
  return ok;
}

void BM_BookPeakMemory(benchmark::State& state) {
  const Dir dir(static_cast<int>(state.range(0)));
  double ours = 0, mutool = 0;
  const bool have_mutool = std::system("command -v mutool >/dev/null 2>&1") == 0;
  for (auto _ : state) {
    ours = PeakMB({std::filesystem::read_symlink("/proc/self/exe").string(), kConvertFlag,
                   dir.path.string()});
    if (have_mutool) {
      mutool = PeakMB({"/bin/sh", "-c",
                       fmt::format("exec mutool draw -q -F svg -o {} {} >/dev/null 2>&1",
                                   tavry::bench::Quote((dir.path / "out" / "m%d.svg").string()),
                                   tavry::bench::Quote((dir.path / "book.pdf").string()))});
    }
  }
  if (ours < 0) state.SkipWithError("the book was not converted");
  state.counters["ours_MB"] = ours;
  state.counters["mutool_MB"] = mutool;
  state.counters["ratio"] = mutool > 0 ? ours / mutool : 0;
}
BENCHMARK(BM_BookPeakMemory)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kConvertFlag) return ConvertAll(argv[2]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
