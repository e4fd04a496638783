// Painting of mesh shadings (free-form and lattice triangles, Coons and tensor-product patches)
// into an RGBA image, in stream order, every touched pixel fully opaque.
//
//   raster::Image img{pixels.rgba.data(), w, h, 4 * size_t(w)};
//   shading::MeshReader r = sh.Reader(to_pixels);
//   raster::Outcome o = raster::Mesh(ctx, img, sh, r, sh.Type());
//   if (o.cancelled) return;
//   if (o.budget_reached) Note(raster::kBudgetNote);
//
// One call runs on one thread and owns its image and reader.
#ifndef TAVRY_PDFRENDER_RASTER_RASTER_H_
#define TAVRY_PDFRENDER_RASTER_RASTER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::raster {

// Non-premultiplied RGBA, rows `stride` bytes apart; pixels nothing covers keep their bytes.
struct Image {
  uint8_t* pix = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
};

// The work one Mesh call may do: pixels painted (each fill's area, so a triangle or patch over
// the whole image costs its width times height) and patch subdivisions.
inline constexpr int64_t kPixelBudget = int64_t{1} << 28;
inline constexpr int64_t kSubPatchBudget = int64_t{1} << 24;
inline constexpr std::string_view kBudgetNote =
    "raster: a mesh reached its painting budget; its remaining patches are filled flat or, past "
    "the pixel budget, not painted";

struct Budget {
  int64_t pixels = kPixelBudget;
  int64_t subpatches = kSubPatchBudget;
};

struct Outcome {
  bool budget_reached = false;
  bool cancelled = false;  // ctx was done: the image holds what was painted before
};

// Triangles painted between two looks at the context; patches look before each one.
inline constexpr int kTrianglesPerPoll = 64;

// Paints the mesh read through `reader` (whose transform maps to img's pixels). `type` 4 and 5
// are triangle meshes, 6 and 7 patch meshes; any other value paints nothing. Never fails: a
// stream that ends early stops at the last whole triangle, row or patch. Past `budget`, patches
// are filled flat (sub-patches) and nothing more is painted (pixels); the outcome says so. Once
// ctx is done, painting stops before the next patch or the next kTrianglesPerPoll triangles.
Outcome Mesh(const base::Context& ctx, const Image& img, const shading::Shading& shading,
             shading::MeshReader& reader, int type, Budget budget = {});

}  // namespace tavry::pdfrender::raster

#endif  // TAVRY_PDFRENDER_RASTER_RASTER_H_
