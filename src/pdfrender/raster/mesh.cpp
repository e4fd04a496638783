/*
 * Sets up one Painter from the image, the budget and, for a shading with a function, its colour
 * table, then passes it with the reader to the painter for the type. The flags raised in the
 * Painter on the way become the outcome.
 */
#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {

Outcome Mesh(const base::Context& ctx, const Image& img, const shading::Shading& shading,
             shading::MeshReader& reader, int type, Budget budget) {
  if (type < 4 || type > 7 || img.width <= 0 || img.height <= 0) return {};
  Painter p{.img = img,
            .table = std::nullopt,
            .pixels_left = budget.pixels,
            .subpatches_left = budget.subpatches,
            .ctx = &ctx};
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
  return {.budget_reached = p.reached, .cancelled = p.cancelled};
}

}  // namespace tavry::pdfrender::raster
