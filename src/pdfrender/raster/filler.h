// Fills an outline with one colour, painting every pixel the outline's area touches (no partial
// coverage), through signed-area accumulation over the outline's bounding box.
#ifndef TAVRY_PDFRENDER_RASTER_FILLER_H_
#define TAVRY_PDFRENDER_RASTER_FILLER_H_

#include <vector>

#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {

struct Point {
  float x = 0, y = 0;
};

// Keeps its outline and accumulation buffer between fills. Not thread-safe.
class Filler {
 public:
  // The closed outline to fill next.
  std::vector<Point>& Outline() { return pts_; }
  // Paints the outline's pixels in (r, g, b). Nothing for an outline with a NaN coordinate or
  // one that lies off the image; nothing either once the painter's pixel budget is spent.
  void Paint(Painter& p, int r, int g, int b);

 private:
  void Line(Point a, Point b);

  std::vector<Point> pts_;
  std::vector<float> acc_;
  int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
};

}  // namespace tavry::pdfrender::raster

#endif  // TAVRY_PDFRENDER_RASTER_FILLER_H_
