/*
 * Draws the whole icon from its options, back to front: tile, glow, shadow, mark, then the
 * optional badge. Measures are fractions of the working side, so the picture keeps its proportions
 * at any size. The working canvas may be larger than the icon and is averaged down last.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "appicon/appicon.h"
#include "appicon/mark.h"
#include "appicon/raster.h"
#include "base/panic.h"

namespace tavry::appicon {
namespace {

constexpr theme::Rgb kBadgeRed{229, 57, 53};

// Small icons are drawn larger and reduced, so that their edges and the blurs stay smooth.
int Supersampling(int64_t size) { return size < 128 ? 4 : size < 256 ? 2 : 1; }

void DrawBadge(Canvas& canvas, const theme::IconPalette& colours) {
  const double s = canvas.n;
  const double r = 0.1 * s;
  // With s = 100 the dot has radius 10 and centre 84, leaving 6 to the right and bottom edges. The
  // ring, drawn first, shows 1.8 beyond it.
  const double centre = s - r - 0.06 * s;
  const Mask ring = CircleMask(canvas.n, centre, centre, 1.18 * r);
  FillMask(canvas, ring, colours.tile_to, 1, 0, 0);
  const Mask dot = CircleMask(canvas.n, centre, centre, r);
  FillMask(canvas, dot, kBadgeRed, 1, 0, 0);
}

}  // namespace

Picture Render(const Options& options) {
  // Checked before the size is narrowed to int and used to allocate the canvas.
  if (options.size < 1 || options.size > kMaxSize) {
    throw base::Panic("appicon: icon size " + std::to_string(options.size) + " out of range");
  }
  const int m = Supersampling(options.size);
  const int n = static_cast<int>(options.size) * m;
  const double s = n;
  const theme::IconPalette& colours = options.colors;
  Canvas canvas(n);

  const Mask tile = RoundedRectMask(n, 0, 0, s, 0.225 * s);
  FillTile(canvas, tile, 0, 0, s, colours.tile_from, colours.tile_to);

  const MarkDoc& mark = Mark();
  const double w = (options.mark_scale > 0 ? options.mark_scale : 0.7) * s;
  // One factor for both axes keeps the mark's proportions; the height follows from the width.
  const double k = w / mark.width;
  const double h = mark.height * k;
  const double left = (s - w) / 2;
  const double top = (s - h) / 2 + 0.01 * s;
  Mask shape = MarkMask(n, mark.segs, left, top, k);
  const float fade = options.fade > 0 ? static_cast<float>(std::min(options.fade, 1.0)) : 0.0f;
  if (fade > 0) {
    // Fading the mask before the blurs dims glow, shadow and mark together; the cap at 1 keeps
    // coverage from going negative.
    for (float& v : shape) v *= 1 - fade;
  }
  FillMask(canvas, Blur(shape, n, 0.025 * s), colours.glow, 0.35f, 0, 0);
  // At s = 256 the blur radius is 7 and the shadow falls 4 pixels, rounded from 3.584.
  FillMask(canvas, Blur(shape, n, 0.018 * s), colours.shadow, 0.7f, 0, 0.014 * s);
  FillGradient(canvas, shape, top, h, colours.mark_top, colours.mark_middle, colours.mark_bottom);

  if (options.badge) DrawBadge(canvas, colours);
  return {static_cast<int>(options.size), Downsample(canvas, m)};
}

}  // namespace tavry::appicon
