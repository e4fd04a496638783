// Each function type drives an axial shading across a 256 x 1 page; pdftoppm and mutool draw
// render it, and where the two agree our Call must agree with them too.
#include <absl/cleanup/cleanup.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdfrender/function/function_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::function {
namespace {

using pdfrender::testing::HaveTool;
using pdfrender::testing::RunCommand;
using pdfrender::testing::ShellQuote;
using testing::FunctionFile;
using testing::FunctionStream;

// A PDF unit is 1/72 inch by default, so at the 72 dpi used below one unit becomes one pixel.
constexpr int kWidth = 256;

// The RGB bytes of a binary PPM, or empty when it is not one of kWidth x 1.
std::string PpmPixels(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Drops the single whitespace byte after the maximum value; otherwise every pixel byte would be
  // off by one.
  in.get();
  if (magic != "P6" || w != kWidth || h != 1 || max != 255) return {};
  std::string px(3 * kWidth, '\0');
  in.read(px.data(), static_cast<std::streamsize>(px.size()));
  // A short read sets the stream's fail state, so a truncated image also comes back empty.
  return in ? px : std::string();
}

// A one-page file whose page is painted by an axial shading over function object 10.
std::string ShadingPdf(const std::vector<std::pair<uint32_t, std::string>>& fns) {
  xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} 1] /Contents 4 0 R "
                       "/Resources << /Shading << /S 5 0 R >> >> >>",
                       kWidth));
  b.Obj(4, xref::testing::StreamBody("", "/S sh"));
  // The axis runs from 0 to kWidth and the shading keeps its default domain of 0 to 1, so position
  // x feeds x / 256 to the function. The comparison in the test uses the same mapping.
  b.Obj(5, fmt::format("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 {} 0] "
                       "/Function 10 0 R /Extend [true true] >>",
                       kWidth));
  for (const auto& [num, body] : fns) b.Obj(num, body);
  return b.WithTable("/Root 1 0 R");
}

TEST(RenderOracleTest, ShadingsAgreeWithPopplerAndMupdf) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool missing";
  const std::string rgb_c0 = "/C0 [1 0 0.2] /C1 [0 0.8 1]";
  std::string samples;
  for (int i = 0; i < 5; ++i) {
    // One byte per output, interleaved. All stay within 0 to 255: the last round stores 240, 55
    // and 132, and the third channel goes up and down (0, 97, 194, 35, 132).
    samples += static_cast<char>(i * 60);
    samples += static_cast<char>(255 - i * 50);
    samples += static_cast<char>((i * 97) % 256);
  }
  // The stitching case runs its second piece backwards through Encode 1 0. The PostScript program
  // leaves |sin(180(x² + 1 - x))|, x² and 1 - x, in that order; at x = 0.5 that is about 0.707,
  // 0.25 and 0.5.
  const std::vector<std::pair<std::string, std::vector<std::pair<uint32_t, std::string>>>> cases = {
      {"exponential", {{10, "<< /FunctionType 2 /Domain [0 1] /N 1.7 " + rgb_c0 + " >>"}}},
      {"sampled",
       {{10, FunctionStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [5] "
                            "/BitsPerSample 8",
                            samples)}}},
      {"stitching",
       {{10,
         "<< /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 1 0] /Functions "
         "[11 0 R 12 0 R] >>"},
        {11, "<< /FunctionType 2 /Domain [0 1] /N 1 " + rgb_c0 + " >>"},
        {12, "<< /FunctionType 2 /Domain [0 1] /N 2 /C0 [0 0 0] /C1 [0.5 1 0] >>"}}},
      {"postscript",
       {{10, FunctionStream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                            "{ dup dup mul exch 1 exch sub 2 copy add 0.5 mul 360 mul sin "
                            "abs 3 1 roll }")}}},
  };
  // The process id keeps concurrent test runs out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("tavry-fn-oracle-{}", getpid());
  std::filesystem::create_directories(dir);
  // Runs on the early returns of the ASSERT macros too.
  absl::Cleanup cleanup = [&dir] { std::filesystem::remove_all(dir); };
  for (const auto& [name, fns] : cases) {
    SCOPED_TRACE(name);
    const std::filesystem::path pdf = dir / (name + ".pdf");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tools open it.
    std::ofstream(pdf, std::ios::binary) << ShadingPdf(fns);
    // pdftoppm takes a name without extension and adds .ppm itself, while mutool gets the full
    // file name.
    const std::filesystem::path pop = dir / (name + "-poppler"), mu = dir / (name + "-mu.ppm");
    RunCommand("pdftoppm -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(pop));
    RunCommand("mutool draw -q -r 72 -o " + ShellQuote(mu) + " " + ShellQuote(pdf));
    const std::string a = PpmPixels(pop.string() + ".ppm"), b = PpmPixels(mu);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    // The same function bodies now go through our own loader.
    FunctionFile f(fns);
    base::Result<FunctionPtr> fn = f.Load(10);
    ASSERT_TRUE(fn.ok());
    // Renderers place a pixel's sample anywhere within it: ours may match at any of its left
    // edge, centre or right edge.
    const auto ours_at = [&](int x, float offset) {
      std::optional<std::vector<float>> out =
          testing::Eval(**fn, {(static_cast<float>(x) + offset) / kWidth});
      EXPECT_TRUE(out.has_value());
      std::array<double, 3> rgb{};
      // Clamped as a colour would be, but not rounded, so that rounding does not use up the
      // tolerance. Without a result the channels stay 0.
      for (size_t c = 0; c < 3 && out; ++c) rgb[c] = std::clamp((*out)[c], 0.0f, 1.0f) * 255.0;
      return rgb;
    };
    // Counts channel values, of which there are 3 x 256 = 768; the check after the loop wants more
    // than a third of them.
    int compared = 0;
    for (int x = 0; x < kWidth; ++x) {
      const std::array<double, 3> at[] = {ours_at(x, 0), ours_at(x, 0.5f), ours_at(x, 1)};
      for (size_t c = 0; c < 3; ++c) {
        // char may be signed, and a byte of 200 would then read as -56.
        const int pa = static_cast<uint8_t>(a[3 * x + c]), pb = static_cast<uint8_t>(b[3 * x + c]);
        // Where the two renderers differ by more than one level there is no reference to test
        // against.
        if (std::abs(pa - pb) > 1) continue;
        ++compared;
        const auto near = [&](int p) {
          return std::any_of(std::begin(at), std::end(at), [&](const std::array<double, 3>& v) {
            // Allows two levels, and each renderer's value may match at a different one of the
            // three positions.
            return std::fabs(v[c] - p) <= 2;
          });
        };
        EXPECT_TRUE(near(pa) && near(pb)) << "x " << x << " channel " << c << ": poppler " << pa
                                          << ", mupdf " << pb << ", ours " << at[1][c];
      }
    }
    // The oracles must agree (within one level) on much of the strip for this to mean anything.
    EXPECT_GT(compared, kWidth) << compared;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::function
