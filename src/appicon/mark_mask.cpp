// FreeType's smooth rasteriser gives each pixel the exact area the outline covers, with the
// absolute summed area (at most full) where figures overlap: the coverage the mark needs, from a
// well-kept library rather than a scan converter of our own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "appicon/raster.h"
#include "base/panic.h"

namespace tavry::appicon {
namespace {

// An outline in FreeType's 26.6 fixed point, y turned upward as its bitmaps count rows.
class Outline {
 public:
  Outline(int n, double left, double top, double k)
      : n_(n), left_(left), top_(top), k_(k), pen_(Point(0, 0)) {}

  void Move(double x, double y) {
    End();
    start_ = points_.size();
    Add(x, y, FT_CURVE_TAG_ON);
  }
  void Line(double x, double y) {
    Begin();
    Add(x, y, FT_CURVE_TAG_ON);
  }
  void Cubic(const std::array<double, 6>& p) {
    Begin();
    Add(p[0], p[1], FT_CURVE_TAG_CUBIC);
    Add(p[2], p[3], FT_CURVE_TAG_CUBIC);
    Add(p[4], p[5], FT_CURVE_TAG_ON);
  }
  // FreeType closes every contour itself, so a close only ends the figure; a drawing command
  // after it starts the next figure from the same point, as the pen stays there.
  void Close() {
    if (start_ == kNone) return;
    pen_ = points_[start_];
    End();
  }

  void Render(uint8_t* buffer) {
    End();
    if (points_.empty()) return;
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points_.size());
    outline.n_contours = static_cast<short>(contours_.size());
    outline.points = points_.data();
    outline.tags = tags_.data();
    outline.contours = contours_.data();
    outline.flags = FT_OUTLINE_NONE;

    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(n_);
    bitmap.width = static_cast<unsigned>(n_);
    bitmap.pitch = n_;
    bitmap.buffer = buffer;
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;

    FT_Raster_Params params{};
    params.target = &bitmap;
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw base::Panic("appicon: FreeType does not start");
    FT_Outline_Render(library, &outline, &params);
    FT_Done_FreeType(library);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // A drawing command without a figure starts one at the pen.
  void Begin() {
    if (start_ != kNone) return;
    start_ = points_.size();
    points_.push_back(pen_);
    tags_.push_back(FT_CURVE_TAG_ON);
  }
  void End() {
    if (start_ == kNone) return;
    contours_.push_back(static_cast<short>(points_.size() - 1));
    start_ = kNone;
  }
  FT_Vector Point(double x, double y) const {
    // Far outside the picture nothing is drawn either way; the clamp keeps the fixed-point
    // value in range.
    auto fixed = [](double v) {
      return static_cast<FT_Pos>(std::lround(std::clamp(v, -1e6, 1e6) * 64));
    };
    return {fixed(left_ + k_ * x), fixed(n_ - (top_ + k_ * y))};
  }
  void Add(double x, double y, char tag) {
    FT_Vector v = Point(x, y);
    points_.push_back(v);
    tags_.push_back(tag);
    pen_ = v;
  }

  int n_;
  double left_, top_, k_;
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> contours_;
  size_t start_ = kNone;
  FT_Vector pen_;
};

}  // namespace

Mask MarkMask(int n, std::span<const PathSeg> segs, double left, double top, double k) {
  if (segs.size() >= 10000) throw base::Panic("appicon: the mark has too many segments");
  Outline outline(n, left, top, k);
  for (const PathSeg& s : segs) {
    switch (s.op) {
      case 'M':
        outline.Move(s.p[0], s.p[1]);
        break;
      case 'L':
        outline.Line(s.p[0], s.p[1]);
        break;
      case 'C':
        outline.Cubic(s.p);
        break;
      default:
        outline.Close();
        break;
    }
  }
  std::vector<uint8_t> coverage(size_t(n) * n);
  outline.Render(coverage.data());
  Mask mask(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) mask[i] = static_cast<float>(coverage[i]) / 255;
  return mask;
}

}  // namespace tavry::appicon
