// From the detector's text probability map to text boxes: the box stage of differentiable-
// binarisation detection (binarise, dilate, connected regions, minimum-area rectangles scored
// against the map and grown outward), then the boxes placed in the reduced picture and ordered
// for reading.
//
//   std::vector<DetBox> boxes = DbPost(map, w, h, 0.3, 0.6, 1.5);
//   boxes = PlaceBoxes(boxes, w, h, picture.w, picture.h);
//
// The map is untrusted model output: every step is bounded by its W×H values and the box cap.
#ifndef TAVRY_OCR_DB_POST_H_
#define TAVRY_OCR_DB_POST_H_

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ocr/types.h"

namespace tavry::ocr {

// One map yields at most this many boxes; regions past it are not examined.
inline constexpr size_t kMaxBoxes = 1000;

struct DetBox {
  Quad q;
  double score = 0;  // mean map value inside the box before it was grown
};

// A rotated rectangle: centre, unit direction u of its first side, half-lengths along u and
// v = (−u.y, u.x).
struct RotRect {
  Point centre;
  Point u{1, 0};
  double hu = 0, hv = 0;

  double Area() const { return 4 * hu * hv; }
  double Perimeter() const { return 4 * (hu + hv); }
  RotRect Grow(double d) const { return {centre, u, hu + d, hv + d}; }
  Quad Corners() const;
};

// REQUIRES: map.size() == w × h.
std::vector<DetBox> DbPost(std::span<const float> map, int w, int h, double thresh,
                           double box_thresh, double unclip_ratio);

// The 8-connected regions of the set pixels in scan order of their first pixel, each as its
// boundary pixels in scan order. REQUIRES: mask.size() == w × h.
std::vector<std::vector<Point>> Regions(std::span<const uint8_t> mask, int w, int h);

// Monotone chain; collinear points are dropped, fewer than three points come back as given.
std::vector<Point> ConvexHull(std::vector<Point> points);

// Rotating calipers over the hull's edges; the earliest edge wins a tie.
RotRect MinAreaRect(const std::vector<Point>& hull);

// The rectangle's corners ordered as a box, and its short side.
std::pair<Quad, double> MiniBox(const RotRect& rect);

// The mean map value over the pixels inside the quad (corners truncated); 0 when none.
double ScoreFast(std::span<const float> map, int w, int h, const Quad& q);

// Whether (x, y) lies inside the quad, whatever its winding, or within `tolerance` of its outline.
bool InsideQuad(double x, double y, double tolerance, const Quad& q);

// The boxes of a w×h map scaled into a raster of rw×rh, corners clockwise and held to the raster,
// those under 4 pixels along the top or the left side dropped, in reading order.
std::vector<DetBox> PlaceBoxes(const std::vector<DetBox>& boxes, int w, int h, int rw, int rh);

// Corners reordered as top-left, top-right, bottom-right, bottom-left.
Quad Clockwise(const Quad& q);

// Reading order: boxes by the first corner's y, a box not on the row of the one before (SameRow)
// starting a new line, then each line left to right.
void SortBoxes(std::vector<DetBox>& boxes);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_DB_POST_H_
