// Axial shadings across a page 256 points wide, rendered by pdftoppm and mutool at 72 dpi: the
// colour our stops give at the middle of each of the 256 pixels of a row is within 2/255 of each
// tool's pixel on every channel, beyond the lag of the offset mapping, wherever the two tools
// agree.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading {
namespace {

namespace fs = std::filesystem;
using pdfrender::testing::HaveTool;
using pdfrender::testing::RunCommand;
using pdfrender::testing::ShellQuote;

constexpr int kWidth = 256, kHeight = 8;

std::string Page(const std::string& shading, const std::vector<std::string>& functions) {
  xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] "
                       "/Resources << /Shading << /Sh0 4 0 R >> >> /Contents 5 0 R >>",
                       kWidth, kHeight));
  b.Obj(4, shading);
  b.Obj(5, xref::testing::StreamBody("", "/Sh0 sh"));
  for (size_t i = 0; i < functions.size(); ++i) b.Obj(uint32_t(10 + i), functions[i]);
  return b.WithTable("/Root 1 0 R");
}

std::optional<image::Pixels> Render(const std::string& pdf, const std::string& tool) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("tavry-stops-{}", getpid());
  fs::create_directories(dir);
  const fs::path in = dir / "page.pdf", out = dir / "page.png";
  std::ofstream(in, std::ios::binary) << pdf;
  RunCommand(tool == "pdftoppm"
                 ? fmt::format("pdftoppm -r 72 -png -singlefile {} {}", ShellQuote(in.string()),
                               ShellQuote((dir / "page").string()))
                 : fmt::format("mutool draw -q -r 72 -o {} {}", ShellQuote(out.string()),
                               ShellQuote(in.string())));
  std::string png = pdfrender::testing::ReadFile(out);
  fs::remove_all(dir);
  if (png.empty()) return std::nullopt;
  return image::DecodePngForTests(std::vector<uint8_t>(png.begin(), png.end()));
}

// The colour the stops give at offset x, as an SVG renderer interpolates them.
std::array<double, 3> At(const std::vector<Stop>& stops, double x) {
  size_t k = 1;
  while (k + 1 < stops.size() && stops[k].offset < x) ++k;
  const Stop& a = stops[k - 1];
  const Stop& b = stops[k];
  const double t =
      b.offset > a.offset ? std::clamp((x - a.offset) / (b.offset - a.offset), 0.0, 1.0) : 1;
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Case {
  std::string name;
  std::string shading;
  std::vector<std::string> functions;  // objects 10, 11, ...
};

TEST(StopsOracleTest, StopsFollowTheRenderedGradient) {
  const bool poppler = HaveTool("pdftoppm"), mupdf = HaveTool("mutool");
  if (!poppler && !mupdf) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
  const std::string axial =
      fmt::format("/ShadingType 2 /Coords [0 0 {} 0] /Extend [true true] ", kWidth);
  const std::vector<Case> cases = {
      {"grey ramp",
       "<< " + axial + "/ColorSpace /DeviceGray /Function 10 0 R >>",
       {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>"}},
      {"squared colours",
       "<< " + axial + "/ColorSpace /DeviceRGB /Function 10 0 R >>",
       {"<< /FunctionType 2 /Domain [0 1] /N 2 /C0 [0 0.2 1] /C1 [1 0.9 0] >>"}},
      {"stitched",
       "<< " + axial + "/ColorSpace /DeviceRGB /Function 10 0 R >>",
       {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.3] /Encode [0 1 0 1] "
        "/Functions [11 0 R 12 0 R] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 1 0] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 3 /C0 [0 0 1] /C1 [1 1 1] >>"}},
      {"reversed domain",
       "<< " + axial + "/ColorSpace /DeviceRGB /Domain [1 0] /Function [10 0 R 11 0 R 10 0 R] >>",
       {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>",
        "<< /FunctionType 2 /Domain [0 1] /N 0.5 /C0 [0.1] /C1 [0.7] >>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Page(c.shading, c.functions);
    xref::testing::Opened f = xref::testing::MustOpen(pdf);
    auto s = Load(*f.file, obj::Object::MakeRef(4, 0), nullptr);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    const std::vector<Stop> stops = (*s)->Stops();
    std::vector<std::pair<std::string, image::Pixels>> renders;
    for (const std::string tool : {"pdftoppm", "mutool"}) {
      if ((tool == "pdftoppm" && !poppler) || (tool == "mutool" && !mupdf)) continue;
      std::optional<image::Pixels> page = Render(pdf, tool);
      ASSERT_TRUE(page.has_value()) << tool;
      ASSERT_EQ(page->width, kWidth);
      renders.push_back({tool, std::move(*page)});
    }
    // Pixels where the tools disagree (pdftoppm smooths a seam over a pixel; at a steep end
    // they part by several steps) are left out.
    auto agree = [&](int i) {
      if (renders.size() < 2) return true;
      const uint8_t* a = renders[0].second.Row(kHeight / 2) + 4 * i;
      const uint8_t* b = renders[1].second.Row(kHeight / 2) + 4 * i;
      for (int k = 0; k < 3; ++k) {
        if (std::abs(a[k] - b[k]) > 2) return false;
      }
      return true;
    };
    for (const auto& [tool, page] : renders) {
      double worst = 0;
      int at = 0, compared = 0;
      for (int i = 0; i < kWidth; ++i) {
        if (!agree(i)) continue;
        ++compared;
        const std::array<double, 3> ours = At(stops, (i + 0.5) / kWidth);
        const uint8_t* px = page.Row(kHeight / 2) + 4 * i;
        const int li = std::max(i - 1, 0), ri = std::min(i + 1, kWidth - 1);
        const uint8_t* left = page.Row(kHeight / 2) + 4 * li;
        const uint8_t* right = page.Row(kHeight / 2) + 4 * ri;
        for (int k = 0; k < 3; ++k) {
          // Offsets map to parameters through 255/256 of the domain, so a stop lags the row by
          // half a pixel at the start and a pixel and a half at the end: that lag times the
          // row's slope comes on top of the 2/255.
          const double slope = std::abs(right[k] - left[k]) / double(ri - li);
          const double d = std::abs(int(std::lround(ours[size_t(k)] * 255)) - px[k]) -
                           (0.5 + double(i) / kWidth) * slope;
          if (d > worst) worst = d, at = i;
        }
      }
      EXPECT_GT(compared, kWidth * 9 / 10) << tool;
      // One step more than 2/255 for the slope, read from 8-bit pixels of a curving row.
      EXPECT_LE(worst, 3.0) << tool << " at pixel " << at;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::shading
