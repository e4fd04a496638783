// Every shading object of the shared PDF corpus loaded and used as the page interpreter would:
// stops for axial and radial ones, colours across a function-based one's domain, and meshes
// bounded and painted into a 256 × 256 image fitted to their box. Nothing may fail other than
// by the shading errors, and what comes back keeps its promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/raster/raster.h"

namespace tavry::pdfrender::raster {
namespace {

constexpr int kSize = 256;

// Shading objects within `o`: itself, or direct dictionaries a few levels down (a pattern's
// /Shading, a resource dictionary's entries).
void Collect(const obj::Object& o, int depth, std::vector<obj::Object>& out) {
  auto [dict, is_dict] = o.Dict();
  if (!is_dict || dict == nullptr) return;
  if (dict->Has("ShadingType")) {
    out.push_back(o);
    return;
  }
  if (depth == 0) return;
  for (size_t i = 0; i < dict->Len(); ++i) Collect(dict->At(i).second, depth - 1, out);
}

void Exercise(const shading::Shading& s) {
  if (s.Type() == 2 || s.Type() == 3) {
    std::vector<shading::Stop> stops = s.Stops();
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops.front().offset, 0);
    for (size_t i = 1; i < stops.size(); ++i) ASSERT_LE(stops[i - 1].offset, stops[i].offset);
    s.Nested();
  } else if (s.Type() == 1) {
    const auto& d = s.Domain();
    for (int i = 0; i <= 4; ++i) s.ColorAt(d[0] + (d[1] - d[0]) * float(i) / 4, d[2]);
  } else if (s.IsMesh()) {
    std::optional<geom::Rect> box = s.Bounds({1, 0, 0, 1, 0, 0});
    if (!box) return;
    const double w = std::max(box->x1 - box->x0, 1e-6), h = std::max(box->y1 - box->y0, 1e-6);
    const geom::Matrix m{kSize / w, 0, 0, -kSize / h, -box->x0 * kSize / w, box->y1 * kSize / h};
    std::vector<uint8_t> px(size_t{4} * kSize * kSize);
    Image img{px.data(), kSize, kSize, 4 * size_t(kSize)};
    shading::MeshReader r = s.Reader(m);
    Mesh({}, img, s, r, s.Type());
    size_t painted = 0;
    for (size_t i = 3; i < px.size(); i += 4) painted += px[i] == 255;
    EXPECT_GT(painted, 0u) << "a mesh with points inside its own box paints something";
  }
}

TEST(RasterCorpusTest, EveryShadingOfTheCorpus) {
  auto dir = pdfrender::testing::Fixtures("pdf");
  if (!dir) GTEST_SKIP() << "the shared PDF fixtures are absent (TAVRY_SHARED)";
  int loaded = 0, meshes = 0;
  for (const auto& path : pdfrender::testing::PdfFiles(*dir)) {
    const std::string bytes = pdfrender::testing::ReadFile(path);
    auto file = xref::File::Open(bytes);
    if (!file.ok()) continue;
    for (uint32_t num : (*file)->KnownNumbers()) {
      auto o = (*file)->Get(obj::Ref{num, 0});
      if (!o.ok()) continue;
      std::vector<obj::Object> found;
      auto [ref_dict, top] = o->Dict();
      if (top && ref_dict != nullptr && ref_dict->Has("ShadingType")) {
        found.push_back(obj::Object::MakeRef(num, 0));
      } else {
        Collect(*o, 3, found);
      }
      for (const obj::Object& sh : found) {
        SCOPED_TRACE(path.filename().string() + " object " + std::to_string(num));
        auto s = shading::Load(**file, sh, nullptr);
        if (!s.ok()) {
          EXPECT_TRUE(base::Is(s.error(), shading::ErrInvalidShading) ||
                      base::Is(s.error(), shading::ErrUnsupportedShading))
              << s.error().Text();
          continue;
        }
        ++loaded;
        meshes += (*s)->IsMesh();
        Exercise(**s);
      }
    }
  }
  GTEST_LOG_(INFO) << loaded << " shadings loaded, " << meshes << " of them meshes";
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::raster
