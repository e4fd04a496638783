/*
 * Turns a decoded JPEG 2000 image of luma and two chroma components into RGB in place.
 * StartDecodeFixups settles the colour space and ColorSyccToRGB picks a routine by how the chroma
 * is subsampled. That routine checks precision and sizes, then gives Convert a function from luma
 * position to chroma index. Convert runs SyccToRGB on each pixel and replaces the components.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pdfrender/image/jpx.h"

namespace tavry::pdfrender::image {
namespace {

using jpx::ColorSpace;
using jpx::ImageComp;

// Reads components 0 to 2 without a count check, so the caller must have made sure of three;
// ColorSyccToRGB does.
bool HasData(const jpx::Image& im) {
  return !im.comps[0].data.empty() && !im.comps[1].data.empty() && !im.comps[2].data.empty();
}

// Converts the three components, chroma sample of pixel (x, y) at chroma(x, y).
template <typename Chroma>
void Convert(jpx::Image& im, uint32_t w, uint32_t h, Chroma&& chroma) {
  uint32_t prec = im.comps[0].prec;
  // The zero point of chroma: at 8 bits offset is 128 and upb 255. The shifts need a precision of
  // 1 to 31, which the callers check first.
  int32_t offset = int32_t{1} << (prec - 1);
  int32_t upb = static_cast<int32_t>((int64_t{1} << prec) - 1);
  // Results go to new buffers because y, cb and cr still refer to the component data until the
  // loop ends.
  std::vector<int32_t> r(size_t{w} * h), g(r.size()), b(r.size());
  const std::vector<int32_t>& y = im.comps[0].data;
  const std::vector<int32_t>& cb = im.comps[1].data;
  const std::vector<int32_t>& cr = im.comps[2].data;
  for (uint32_t j = 0; j < h; ++j) {
    for (uint32_t i = 0; i < w; ++i) {
      size_t at = size_t{j} * w + i, c = chroma(i, j);
      // Luma is indexed by its own row width, and at() throws if a component holds fewer samples
      // than its size promises.
      SyccToRGB(offset, upb, y.at(size_t{j} * im.comps[0].w + i), cb.at(c), cr.at(c), &r[at],
                &g[at], &b[at]);
    }
  }
  im.comps[0].data = std::move(r);
  im.comps[1].data = std::move(g);
  im.comps[2].data = std::move(b);
  for (int k = 0; k < 3; ++k) {
    im.comps[k].w = w;
    im.comps[k].h = h;
    // The chroma now has one sample per luma pixel, so it takes over the luma spacing too.
    im.comps[k].dx = im.comps[0].dx;
    im.comps[k].dy = im.comps[0].dy;
  }
}

void Sycc444(jpx::Image& im) {
  if (im.comps[0].prec > 30 || im.comps[0].prec == 0 || !HasData(im)) return;
  uint32_t w = std::min({im.comps[0].w, im.comps[1].w, im.comps[2].w});
  // Only heights may differ here: components of 10, 10 and 9 rows give 9 rows.
  uint32_t h = std::min({im.comps[0].h, im.comps[1].h, im.comps[2].h});
  // Components of other widths are left as they are: their rows would not line up.
  for (int k = 1; k < 3; ++k) {
    if (im.comps[k].w != im.comps[0].w) return;
  }
  Convert(im, w, h, [&](uint32_t x, uint32_t y) { return size_t{y} * im.comps[1].w + x; });
}

void Sycc422(jpx::Image& im) {
  const ImageComp& y = im.comps[0];
  // Rounded up, so a luma width of 5 needs 3 chroma columns and x = 4 reads column 2. At
  // UINT32_MAX the sum wraps to 0, hence the test below.
  uint32_t cw = (y.w + 1) / 2;
  if (y.w == UINT32_MAX || y.prec == 0 || y.prec > 31 || !HasData(im)) return;
  for (int k = 1; k < 3; ++k) {
    if (im.comps[k].w != cw || im.comps[k].h != y.h) return;
  }
  Convert(im, y.w, y.h, [cw](uint32_t x, uint32_t row) { return size_t{row} * cw + x / 2; });
}

void Sycc420(jpx::Image& im) {
  const ImageComp& y = im.comps[0];
  uint32_t cw = (y.w + 1) / 2, ch = (y.h + 1) / 2;
  if (y.w == UINT32_MAX || y.h == UINT32_MAX || y.prec == 0 || y.prec > 31 || !HasData(im)) return;
  for (int k = 1; k < 3; ++k) {
    if (im.comps[k].w != cw || im.comps[k].h != ch) return;
  }
  // Each chroma sample serves a 2 × 2 block: in a 3 × 3 picture pixel (2, 2) reads index 1 * 2 + 1
  // = 3.
  Convert(im, y.w, y.h, [cw](uint32_t x, uint32_t row) { return size_t{row / 2} * cw + x / 2; });
}

void ColorSyccToRGB(jpx::Image& im) {
  if (im.comps.size() < 3) {
    im.color_space = ColorSpace::kGray;
    return;
  }
  const ImageComp &c0 = im.comps[0], &c1 = im.comps[1], &c2 = im.comps[2];
  if (c0.dx != 1 || c0.dy != 1) return;
  auto both = [&](uint32_t dx, uint32_t dy) {
    return c1.dx == dx && c1.dy == dy && c2.dx == dx && c2.dy == dy;
  };
  if (both(2, 2)) {
    Sycc420(im);
  } else if (both(2, 1)) {
    Sycc422(im);
  } else if (both(1, 1)) {
    Sycc444(im);
  } else {
    return;
  }
  im.color_space = ColorSpace::kSRGB;
}

int32_t Clamp(int64_t v, int32_t upb) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, upb));
}

}  // namespace

void SyccToRGB(int32_t offset, int32_t upb, int32_t y, int32_t cb, int32_t cr, int32_t* r,
               int32_t* g, int32_t* b) {
  // 64-bit sums: at 31 bits of precision the offsets overflow 32.
  double cb1 = static_cast<double>(int64_t{cb} - offset);
  // The casts below drop fractions towards zero. With offset 128, y = 250 and both chroma 255,
  // green is 250 - trunc(134.366) = 116.
  double cr1 = static_cast<double>(int64_t{cr} - offset);
  *r = Clamp(int64_t{y} + static_cast<int64_t>(1.402 * cr1), upb);
  *g = Clamp(int64_t{y} - static_cast<int64_t>(0.344 * cb1 + 0.714 * cr1), upb);
  *b = Clamp(int64_t{y} + static_cast<int64_t>(1.772 * cb1), upb);
}

void StartDecodeFixups(jpx::Image& im) {
  size_t c = im.comps.size();
  // Three components with subsampled chroma are taken as sYCC whatever the image declares.
  if (im.color_space != ColorSpace::kSYCC && c == 3 && im.comps[0].dx == im.comps[0].dy &&
      im.comps[1].dx != 1) {
    im.color_space = ColorSpace::kSYCC;
  } else if (c <= 2) {
    im.color_space = ColorSpace::kGray;
  }
  if (im.color_space == ColorSpace::kSYCC) ColorSyccToRGB(im);
  im.icc.clear();
}

}  // namespace tavry::pdfrender::image
