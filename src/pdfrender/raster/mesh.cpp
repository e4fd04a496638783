#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {

Outcome Mesh(const Image& img, const shading::Shading& shading, shading::MeshReader& reader,
             int type, Budget budget) {
  if (type < 4 || type > 7 || img.width <= 0 || img.height <= 0) return {};
  Painter p{img, std::nullopt, budget.pixels, budget.subpatches};
  if (shading.HasFunction()) p.table = shading.Steps();
  switch (type) {
    case 4:
      FreeForm(p, reader);
      break;
    case 5:
      Lattice(p, reader, shading.RowVerts());
      break;
    default:
      Patches(p, reader, type);
  }
  return {p.reached};
}

}  // namespace tavry::pdfrender::raster
