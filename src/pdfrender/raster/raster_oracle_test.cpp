// Mesh shadings on pages of their own, painted by us and rendered by pdftoppm and mutool at 72
// dpi (one pixel a point): where we paint and the two tools agree, at least 97 % of the pixels
// are within 8/255 of each tool's on every channel.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/raster/raster.h"
#include "pdfrender/shading/shading_test_util.h"

namespace tavry::pdfrender::raster {
namespace {

namespace fs = std::filesystem;
using pdfrender::testing::HaveTool;
using pdfrender::testing::RunCommand;
using pdfrender::testing::ShellQuote;
using shading::testing::MeshBits;

// The page side in points, the image side in pixels and the upper Decode bound of x and y at once,
// so coordinates in the cases read as page points.
constexpr int kSize = 96;

// A one-page PDF of kSize points square whose content paints the shading `keys` + `data`.
std::string Page(const std::string& keys, const std::string& data) {
  // The object numbers are tied to other places: the cases' function keys name 6 0 R, and the test
  // loads the shading as object 4.
  xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0} {0}] "
                       "/Resources << /Shading << /Sh0 4 0 R >> >> /Contents 5 0 R >>",
                       kSize));
  b.Obj(4, xref::testing::StreamBody(keys, data));
  b.Obj(5, xref::testing::StreamBody("", "/Sh0 sh"));
  b.Obj(6, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0.1 0 0.9] /C1 [1 0.8 0] >>");
  return b.WithTable("/Root 1 0 R");
}

// The process id keeps runs in parallel processes apart, and removing the directory each time
// means a tool that writes nothing cannot be credited with an earlier picture.
std::optional<image::Pixels> Render(const std::string& pdf, const std::string& tool) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("tavry-mesh-{}", getpid());
  fs::create_directories(dir);
  const fs::path in = dir / "page.pdf", out = dir / "page.png";
  // The temporary stream closes at the end of this statement, so the page is whole on disk before
  // the tool starts.
  std::ofstream(in, std::ios::binary) << pdf;
  // With -singlefile pdftoppm adds .png to the root name it is given, hence page here and page.png
  // for mutool.
  const std::string cmd =
      tool == "pdftoppm" ? fmt::format("pdftoppm -r 72 -png -singlefile {} {}",
                                       ShellQuote(in.string()), ShellQuote((dir / "page").string()))
                         : fmt::format("mutool draw -q -r 72 -o {} {}", ShellQuote(out.string()),
                                       ShellQuote(in.string()));
  RunCommand(cmd);
  std::string png = pdfrender::testing::ReadFile(out);
  fs::remove_all(dir);
  if (png.empty()) return std::nullopt;
  return image::DecodePngForTests(std::vector<uint8_t>(png.begin(), png.end()));
}

struct Case {
  std::string name;
  std::string keys;
  std::string data;
};

// Vertices of 8-bit flags, 16-bit coordinates over the page and 8-bit colours.
MeshBits& Vert(MeshBits& b, int flag, double x, double y, std::vector<int> colour) {
  // A lattice vertex carries no flag; callers pass -1 for it.
  if (flag >= 0) b.Put(uint32_t(flag), 8);
  // Truncated to the 16-bit grid: 48 is stored as 32767, which Decode turns back into about
  // 47.999.
  b.Put(uint32_t(x / kSize * 65535), 16).Put(uint32_t(y / kSize * 65535), 16);
  for (int c : colour) b.Put(uint32_t(c), 8);
  return b;
}

std::vector<Case> Cases() {
  const std::string coords = fmt::format("/BitsPerCoordinate 16 /BitsPerComponent 8 ");
  const std::string rgb =
      fmt::format("/ColorSpace /DeviceRGB /Decode [0 {0} 0 {0} 0 1 0 1 0 1] ", kSize);
  const std::string fn = fmt::format(
      "/ColorSpace /DeviceRGB /Decode [0 {0} 0 {0} 0 1] "
      "/Function 6 0 R ",
      kSize);
  std::vector<Case> out;
  {
    MeshBits b;
    Vert(b, 0, 4, 4, {255, 0, 0}), Vert(b, 0, 90, 10, {0, 255, 0}), Vert(b, 0, 20, 92, {0, 0, 255});
    Vert(b, 1, 92, 90, {255, 255, 0});  // shares the edge of the last two
    // Flag 2 keeps the first and last vertex of the triangle before, here (90, 10) and (92, 90).
    // The new triangle lies over earlier ones, so the order of painting shows.
    Vert(b, 2, 40, 60, {60, 160, 160});
    out.push_back({"free-form", "/ShadingType 4 /BitsPerFlag 8 " + coords + rgb, b.Bytes()});
  }
  {
    MeshBits b;
    Vert(b, 0, 2, 2, {0}), Vert(b, 0, 94, 6, {128}), Vert(b, 0, 10, 94, {255});
    out.push_back(
        {"free-form with a function", "/ShadingType 4 /BitsPerFlag 8 " + coords + fn, b.Bytes()});
  }
  {
    MeshBits b;
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) {
        // Odd rows sit 3 points further right, which makes the cells slanted; the furthest vertex
        // is at 2 + 90 + 3 = 95, still on the page.
        Vert(b, -1, 2 + col * 30 + (row % 2) * 3, 2 + row * 30,
             {col * 80, row * 80, 255 - col * 40});
      }
    }
    out.push_back({"lattice", "/ShadingType 5 /VerticesPerRow 4 " + coords + rgb, b.Bytes()});
  }
  auto patch = [&](int type, bool with_fn) {
    MeshBits b;
    // Up the left side, along the top, down the right and back along the bottom, in stream order,
    // with control points off the straight line so that each edge curves.
    const double pts[12][2] = {{4, 4},   {4, 35},  {10, 65}, {4, 92}, {35, 86}, {65, 92},
                               {92, 92}, {86, 65}, {92, 35}, {92, 4}, {65, 10}, {35, 4}};
    b.Put(0, 8);
    for (const auto& p : pts)
      b.Put(uint32_t(p[0] / kSize * 65535), 16).Put(uint32_t(p[1] / kSize * 65535), 16);
    if (type == 7) {
      // The interior points go in the order P[1][1], P[1][2], P[2][2], P[2][1], each near the
      // corner it belongs to.
      for (const auto& p : {std::pair{30.0, 30.0}, {30.0, 66.0}, {66.0, 66.0}, {66.0, 30.0}}) {
        b.Put(uint32_t(p.first / kSize * 65535), 16).Put(uint32_t(p.second / kSize * 65535), 16);
      }
    }
    const std::vector<std::vector<int>> colours =
        with_fn
            ? std::vector<std::vector<int>>{{0}, {90}, {255}, {170}}
            : std::vector<std::vector<int>>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (const auto& c : colours)
      for (int v : c) b.Put(uint32_t(v), 8);
    return Case{
        fmt::format("type {}{}", type, with_fn ? " with a function" : ""),
        fmt::format("/ShadingType {} /BitsPerFlag 8 ", type) + coords + (with_fn ? fn : rgb),
        b.Bytes()};
  };
  out.push_back(patch(6, false));
  out.push_back(patch(6, true));
  out.push_back(patch(7, false));
  return out;
}

TEST(RasterOracleTest, MeshesAgreeWithPdftoppmAndMutool) {
  const bool have_poppler = HaveTool("pdftoppm"), have_mupdf = HaveTool("mutool");
  if (!have_poppler && !have_mupdf) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Page(c.keys, c.data);
    xref::testing::Opened f = xref::testing::MustOpen(pdf);
    auto s = shading::Load(*f.file, obj::Object::MakeRef(4, 0), nullptr);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    image::Pixels ours(kSize, kSize);
    Image img{ours.rgba.data(), kSize, kSize, 4 * size_t(kSize)};
    // Page y runs up and image rows run down: y becomes 96 - y, so (4, 4) lands at (4, 92).
    shading::MeshReader r = (*s)->Reader({1, 0, 0, -1, 0, kSize});
    Mesh({}, img, **s, r, (*s)->Type());
    std::vector<std::pair<std::string, image::Pixels>> renders;
    for (const std::string tool : {"pdftoppm", "mutool"}) {
      if ((tool == "pdftoppm" && !have_poppler) || (tool == "mutool" && !have_mupdf)) continue;
      std::optional<image::Pixels> theirs = Render(pdf, tool);
      ASSERT_TRUE(theirs.has_value()) << tool;
      // The comparison uses one byte offset for both images, which needs rows of equal length.
      ASSERT_EQ(theirs->width, kSize);
      renders.push_back({tool, std::move(*theirs)});
    }
    auto near = [](const uint8_t* a, const uint8_t* b) {
      for (int k = 0; k < 3; ++k) {
        if (std::abs(a[k] - b[k]) > 8) return false;
      }
      return true;
    };
    for (const auto& [tool, theirs] : renders) {
      size_t counted = 0, close = 0;
      for (size_t i = 0; i < ours.rgba.size(); i += 4) {
        // Only where we paint and where the tools agree with each other.
        if (ours.rgba[i + 3] == 0) continue;
        // With both tools present, a pixel on which they differ by more than 8 counts for neither.
        // With only one, every pixel we paint counts.
        if (renders.size() == 2 && !near(&renders[0].second.rgba[i], &renders[1].second.rgba[i])) {
          continue;
        }
        ++counted;
        close += near(&ours.rgba[i], &theirs.rgba[i]);
      }
      // Without this floor a mesh that painted next to nothing could pass on its share alone. It
      // is 9216 / 3 = 3072, and at 3100 counted pixels the check below wants 3007 close.
      EXPECT_GT(counted, size_t(kSize * kSize / 3)) << tool;
      EXPECT_GE(double(close), 0.97 * double(counted))
          << tool << ": " << close << " of " << counted;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::raster
