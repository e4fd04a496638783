// Arbitrary bytes as the data of a mesh shading (the first two bytes choose its type, bit widths
// and whether a function colours it), painted into a 256 × 256 image twice: both paintings are
// equal, and every painted pixel lies within a pixel of the box Bounds reports (with the zero
// point that a mesh starting on a shared edge begins from). Coons patches are left out of the
// box check: their implied inner points may leave the box of their boundary.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdfrender/raster/raster.h"
#include "pdfrender/shading/shading_test_util.h"

namespace {

using namespace tavry::pdfrender;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kSize = 256;

std::vector<uint8_t> Paint(const shading::Shading& s, const geom::Matrix& m) {
  std::vector<uint8_t> px(size_t{4} * kSize * kSize);
  raster::Image img{px.data(), kSize, kSize, 4 * kSize};
  shading::MeshReader r = s.Reader(m);
  // A smaller budget than a page's keeps each run short; past it the painters take the same
  // paths as past the real one.
  raster::Mesh({}, img, s, r, s.Type(), {int64_t{1} << 16, int64_t{1} << 12});
  return px;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer meshes only repeat what short ones reach, at the cost of many more pixels.
  if (size < 2 || size > 1200) return 0;
  const int type = 4 + data[0] % 4;
  const uint32_t coord_bits[] = {1, 2, 4, 8, 12, 16, 24, 32};
  const uint32_t comp_bits[] = {1, 2, 4, 8, 12, 16};
  const uint32_t flag_bits[] = {2, 4, 8};
  const bool fn = data[0] & 4;
  const std::string keys =
      "/ShadingType " + std::to_string(type) + " /BitsPerCoordinate " +
      std::to_string(coord_bits[(data[0] >> 3) % 8]) + " /BitsPerComponent " +
      std::to_string(comp_bits[data[1] % 6]) + " /BitsPerFlag " +
      std::to_string(flag_bits[(data[1] >> 3) % 3]) + " /VerticesPerRow " +
      std::to_string(2 + (data[1] >> 5)) +
      (fn ? " /ColorSpace /DeviceRGB /Decode [-64 320 -64 320 0 1] /Function 11 0 R"
          : " /ColorSpace /DeviceRGB /Decode [-64 320 -64 320 0 1 0 1 0 1]");
  const std::string mesh(reinterpret_cast<const char*>(data) + 2, size - 2);
  shading::testing::ShadingFile f(
      {{10, shading::testing::MeshStream(keys, mesh)},
       {11, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 1] /C1 [1 0.5 0] >>"}});
  auto s = f.Load(10);
  Check(s.ok());
  const geom::Matrix m{1, 0, 0, -1, 0, kSize};
  const std::vector<uint8_t> once = Paint(**s, m);
  Check(once == Paint(**s, m));
  if (type == 6) return 0;
  std::optional<geom::Rect> box = (*s)->Bounds(m);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (box) {
    x0 = std::min(box->x0, 0.0), y0 = std::min(box->y0, 0.0);
    x1 = std::max(box->x1, 0.0), y1 = std::max(box->y1, 0.0);
  }
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (once[4 * (size_t(y) * kSize + size_t(x)) + 3] == 0) continue;
      Check(box.has_value() || type == 4);
      Check(x + 1 >= x0 - 1 && x <= x1 + 1 && y + 1 >= y0 - 1 && y <= y1 + 1);
    }
  }
  return 0;
}
