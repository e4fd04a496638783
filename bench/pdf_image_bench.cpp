// Speed of PDF images beside peers on the same data: a 4,000 × 3,000 8-bit RGB Flate image to
// PNG beside `pdfimages -png` on its file (ratio at most 1); a 300 dpi A4 Group 4 page beside
// libtiff's decoder (at most 1.5 ×); JPEG decoding beside bare libjpeg-turbo (within 10 %).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// After <cstdio>: the library's headers use size_t and FILE without declaring them.
#include <jpeglib.h>
#include <tiffio.h>

#include "pdfrender/ccitt/ccitt.h"
#include "pdfrender/image/codecs.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/image_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

namespace image = tavry::pdfrender::image;
namespace xt = tavry::pdfrender::xref::testing;

// Files the benchmarks write for the peer tools, removed when the program ends.
class TempFiles {
 public:
  // Runs when the static in TempPath is destroyed at normal exit. A path that was registered but
  // never written just makes remove fail, which is ignored.
  ~TempFiles() {
    for (const std::string& p : paths_) std::remove(p.c_str());
  }
  std::string Add(const char* name) {
    // The process number keeps two runs at the same time from writing over each other's files. The
    // path is recorded before the caller writes to it, so a half-written file is removed too.
    paths_.push_back("/tmp/pdf_image_bench_" + std::to_string(getpid()) + "_" + name);
    return paths_.back();
  }

 private:
  std::vector<std::string> paths_;
};

std::string TempPath(const char* name) {
  static TempFiles files;
  return files.Add(name);
}

// A photograph-like RGB picture: smooth gradients with a little noise, as scans are.
std::string PhotoSamples(int w, int h) {
  std::string s(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, '\0');
  std::mt19937 rng(7);
  size_t i = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // One noise value from 0 to 8 serves all three channels of a pixel. The seed is fixed, so
      // each run codes the same picture.
      const int noise = static_cast<int>(rng() % 9);
      // The mask wraps instead of clamping: at x = 3999 of 4000, 254 + 8 = 262 becomes 6.
      s[i++] = static_cast<char>((x * 255 / w + noise) & 255);
      s[i++] = static_cast<char>((y * 255 / h + noise) & 255);
      s[i++] = static_cast<char>(((x + y) * 127 / (w + h) + noise) & 255);
    }
  }
  return s;
}

// The same document twice: pdf for our decoder, in memory, and path for pdfimages, which needs a
// file.
struct FlateImage {
  std::string pdf;
  std::string path;
};

const FlateImage& Flate4000x3000() {
  static const FlateImage f = [] {
    FlateImage out;
    out.pdf = image::testing::PagesOfImages(
        {{"/Width 4000 /Height 3000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
          "/FlateDecode",
          xt::Deflate(PhotoSamples(4000, 3000)), 4000, 3000}});
    out.path = TempPath("flate.pdf");
    FILE* file = std::fopen(out.path.c_str(), "wb");
    // If the file can't be opened, our benchmark still runs from pdf, while the pdfimages command
    // fails and reports its error.
    if (file != nullptr) {
      std::fwrite(out.pdf.data(), 1, out.pdf.size(), file);
      std::fclose(file);
    }
    return out;
  }();
  return f;
}

void BM_FlateRgbToPng(benchmark::State& state) {
  const FlateImage& f = Flate4000x3000();
  auto file = xt::MustOpen(f.pdf);
  // The image is expected as object 10, so this depends on how PagesOfImages numbers its objects.
  auto o = file->Get({10, 0});
  image::Source src;
  src.stream = o->SharedStream();
  src.dict = src.stream->dict;
  image::Images images(*file.file);
  for (auto _ : state) {
    auto r = images.Decode(src);
    if (!r.ok()) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FlateRgbToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlateRgbToPngPdfimages(benchmark::State& state) {
  const FlateImage& f = Flate4000x3000();
  const std::string prefix = TempPath("out");
  const std::string cmd = "pdfimages -png " + f.path + " " + prefix + " 2>/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdfimages failed");
  }
  // pdfimages adds a number and .png to the prefix, so TempFiles, which knows only the bare
  // prefix, would not remove its pictures.
  std::system(("rm -f " + prefix + "-*.png").c_str());
}
// Wall time, here and for our decoder, because pdfimages works in a child process that this
// process's CPU time leaves out.
BENCHMARK(BM_FlateRgbToPngPdfimages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Empty data means the page could not be made or read, and both G4 benchmarks then skip.
struct FaxPage {
  std::vector<uint8_t> data;  // the coded strip
  std::string tiff;           // the same in a TIFF file
};

// A 300 dpi A4 page of text lines, coded by libtiff through python3-pil.
const FaxPage& A4G4() {
  static const FaxPage p = [] {
    FaxPage out;
    out.tiff = TempPath("a4.tif");
    // The script keeps to single quotes because the shell command wraps it in double quotes.
    const std::string script =
        "from PIL import Image, ImageDraw\n"
        "im = Image.new('1', (2480, 3508), 1)\n"
        "d = ImageDraw.Draw(im)\n"
        "for y in range(150, 3350, 36):\n"
        "    d.text((150, y), ('Tavry notes fax line %d ' % y) * 8, fill=0)\n"
        "d.rectangle((300, 400, 900, 700), outline=0, width=4)\n"
        "im.save('" +
        out.tiff + "', 'TIFF', compression='group4')\n";
    if (std::system(("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null").c_str()) != 0) {
      return out;
    }
    TIFF* t = TIFFOpen(out.tiff.c_str(), "r");
    if (t == nullptr) return out;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, s)));
      TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size()));
      out.data.insert(out.data.end(), raw.begin(), raw.end());
    }
    TIFFClose(t);
    return out;
  }();
  return p;
}

void BM_G4Page(benchmark::State& state) {
  const FaxPage& p = A4G4();
  if (p.data.empty()) {
    state.SkipWithError("python3-pil is missing");
    return;
  }
  // A negative k selects pure two-dimensional coding, which is Group 4. The size must match the
  // picture in A4G4's script, A4 at 300 dpi: 210 mm / 25.4 × 300 is about 2480.
  tavry::pdfrender::ccitt::Params params{.k = -1, .columns = 2480, .rows = 3508};
  for (auto _ : state) benchmark::DoNotOptimize(tavry::pdfrender::ccitt::Decode(p.data, params));
}
BENCHMARK(BM_G4Page)->Unit(benchmark::kMillisecond);

void BM_G4PageLibtiff(benchmark::State& state) {
  const FaxPage& p = A4G4();
  TIFF* t = p.data.empty() ? nullptr : TIFFOpen(p.tiff.c_str(), "r");
  if (t == nullptr) {
    state.SkipWithError("no TIFF");
    return;
  }
  // Room for one strip, which the next strip overwrites. A row of 2480 one-bit pixels takes 310
  // bytes.
  std::vector<uint8_t> out(static_cast<size_t>(TIFFStripSize(t)));
  for (auto _ : state) {
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
    }
    benchmark::DoNotOptimize(out.data());
  }
  TIFFClose(t);
}
BENCHMARK(BM_G4PageLibtiff)->Unit(benchmark::kMillisecond);

const std::string& Jpeg2000x1500() {
  static const std::string j = [] {
    const std::string s = PhotoSamples(2000, 1500);
    return image::testing::EncodeJpeg(std::vector<uint8_t>(s.begin(), s.end()), 2000, 1500, 3);
  }();
  return j;
}

void BM_Jpeg(benchmark::State& state) {
  const std::string& j = Jpeg2000x1500();
  for (auto _ : state) benchmark::DoNotOptimize(image::DecodeJPEG(j, 2000, 1500));
}
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);

void BM_JpegBareLibjpeg(benchmark::State& state) {
  const std::string& j = Jpeg2000x1500();
  for (auto _ : state) {
    // A new picture each time, as any decoder that hands one back must make.
    std::vector<uint8_t> out(size_t{2000} * 1500 * 3);
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    // The error manager goes in before jpeg_create_decompress, which may already report through
    // it. Its standard handler ends the program on a fatal error, so the calls below have no
    // failure branch.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(j.data()), j.size());
    jpeg_read_header(&c, TRUE);
    // Set after the header is read, which fills in the defaults, and before decompression starts,
    // which fixes the output format.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      // The library advances output_scanline, so row 10 starts at byte 10 × 2000 × 3 = 60,000. All
      // rows must be read before jpeg_finish_decompress, which otherwise raises an error.
      JSAMPROW row = out.data() + size_t{c.output_scanline} * 2000 * 3;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);

// The marker walk that lets a JPEG pass through undecoded, beside BM_Jpeg's full decode.
void BM_JpegIsWhole(benchmark::State& state) {
  const std::string& j = Jpeg2000x1500();
  for (auto _ : state) benchmark::DoNotOptimize(image::JpegIsWhole(j));
  // Counts the coded bytes, not the pixels they stand for, since the picture is not decoded here.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.size()));
}
BENCHMARK(BM_JpegIsWhole)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
