#include <optional>
#include <utility>

#include "ocr/model.h"

namespace tavry::ocr {

namespace {

// A reading counts as clearly better when it scores half as much again as the upright one.
constexpr double kClearlyBetter = 1.5;

double Score(const std::vector<Line>& lines) {
  double total = 0;
  for (const Line& l : lines) total += l.score * static_cast<double>(l.chars.size());
  return total;
}

base::Result<std::vector<Line>> Read(const Gray& image, const LineModel& model,
                                     const Params& params) {
  base::Result<std::vector<Quad>> found = model.Detect(image, params);
  if (!found.ok()) return found.error();
  return model.Recognize(image, *found, params);
}

// A point of the picture turned by `quarters` back in the picture as given (w by h).
Point Back(Point p, int quarters, double w, double h) {
  switch (quarters) {
    case 1:
      return {p.y, h - p.x};
    case 2:
      return {w - p.x, h - p.y};
    case 3:
      return {w - p.y, p.x};
    default:
      return p;
  }
}

void MapBack(std::vector<Line>& lines, int quarters, const Gray& image) {
  auto map = [&](Quad& q) {
    for (Point& p : q) p = Back(p, quarters, image.width, image.height);
  };
  for (Line& l : lines) {
    map(l.box);
    for (Char& c : l.chars) map(c.box);
  }
}

}  // namespace

Gray Turn(const Gray& image, int quarters) {
  quarters = ((quarters % 4) + 4) % 4;
  if (quarters == 0) return image;
  const int w = image.width, h = image.height;
  Gray out;
  out.width = quarters == 2 ? w : h;
  out.height = quarters == 2 ? h : w;
  out.pixels.resize(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int u = x, v = y;
      if (quarters == 1) u = h - 1 - y, v = x;
      if (quarters == 2) u = w - 1 - x, v = h - 1 - y;
      if (quarters == 3) u = y, v = w - 1 - x;
      out.pixels[static_cast<size_t>(v) * out.width + u] =
          image.pixels[static_cast<size_t>(y) * w + x];
    }
  }
  return out;
}

base::Result<std::vector<Line>> RecognizeUpright(const Gray& image, const LineModel& model,
                                                 const Params& params) {
  base::Result<std::vector<Line>> upright = Read(image, model, params);
  if (!upright.ok()) return upright;
  // The best of the turned readings, which must beat the upright one clearly: print read upside
  // down still matches some letters, and only the upright reading stands for the page as given.
  std::optional<std::vector<Line>> best;
  double best_score = 0;
  int best_turn = 0;
  for (int q = 1; q < 4; ++q) {
    base::Result<std::vector<Line>> turned = Read(Turn(image, q), model, params);
    if (!turned.ok()) return turned;
    const double score = Score(*turned);
    if (score > best_score) {
      best = std::move(*turned);
      best_score = score;
      best_turn = q;
    }
  }
  if (!best || !(best_score > kClearlyBetter * Score(*upright))) return upright;
  MapBack(*best, best_turn, image);
  return std::move(*best);
}

}  // namespace tavry::ocr
