/*
 * Chooses between readings of a picture as given and turned. The first reading decides which turns
 * are worth trying, and a turned one replaces the result only when its quality beats the best so
 * far by the margin. Quality and the choice of turns use the unfiltered lines, while the caller
 * gets filtered and joined ones, with boxes mapped back to the unturned picture.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "ocr/line_pieces.h"
#include "ocr/reader.h"

namespace tavry::ocr {

namespace {

// A reading mostly upright with at least this mean confidence a code point is taken as it is.
constexpr double kUprightScore = 0.8;

}  // namespace

std::vector<Line> Kept(const std::vector<Line>& lines, const Params& params) {
  std::vector<Line> kept;
  for (const Line& l : lines) {
    if (!base::TrimSpace(l.text).empty() && l.score >= params.text_score) kept.push_back(l);
  }
  return kept;
}

double Quality(const std::vector<Line>& lines) {
  double q = 0;
  for (const Line& l : lines) {
    // Lines without character boxes, such as those from turned strips, add nothing, so a page read
    // wholly on its side scores 0.
    if (!l.chars.empty()) q += static_cast<double>(base::RuneCount(l.text)) * l.score;
  }
  return q;
}

std::vector<int> TurnsToTry(const std::vector<Line>& lines) {
  if (lines.empty()) return {};
  size_t upright = 0, turned = 0;
  double sum = 0;
  for (const Line& l : lines) {
    const size_t n = base::RuneCount(l.text);
    (l.chars.empty() ? turned : upright) += n;
    sum += static_cast<double>(n) * l.score;
  }
  if (turned > upright) return {1, 3};
  const size_t all = upright + turned;
  // The mean is weighted by code points: 10 at 0.9 and 30 at 0.7 give 0.75, so a half turn is
  // tried. Lines without any text also lead there.
  if (all == 0 || sum / static_cast<double>(all) < kUprightScore) return {2};
  return {};
}

void Unturn(std::vector<Line>& lines, int n, int w, int h) {
  const double dw = w, dh = h;
  auto back = [&](Point& p) {
    // Turns are undone last first; d is the raster's width before the turn being undone, w for
    // even k and h for odd. On a 10×20 raster turned twice, (0, 0) goes to (20, 0) and then to
    // (10, 20).
    for (int k = n - 1; k >= 0; --k) {
      const double d = k % 2 == 0 ? dw : dh;
      p = {d - p.y, p.x};
    }
    p = {std::clamp(p.x, 0.0, dw), std::clamp(p.y, 0.0, dh)};
  };
  for (Line& l : lines) {
    for (Point& p : l.box) back(p);
    for (Char& c : l.chars) {
      for (Point& p : c.box) back(p);
    }
  }
}

base::Result<std::vector<Line>> RecognizeUpright(const Picture& picture, const Model& model,
                                                 const Params& params) {
  // Multiplied as double, because the product of two ints could overflow. Exactly the limit is
  // still accepted.
  if (static_cast<double>(picture.width) * picture.height > kMaxPicturePixels) {
    return base::Error::New(fmt::format("ocr: picture of {}×{} pixels is too large to read",
                                        picture.width, picture.height));
  }
  const Raster raster = FromImage(picture);
  base::Result<std::vector<Line>> first = RecognizeAll(raster, model, params);
  if (!first.ok()) return first.error();
  std::vector<Line> result = JoinPieces(Kept(*first, params));
  double best = Quality(*first);
  Raster turned = raster;
  int turns = 0;
  for (int n : TurnsToTry(*first)) {
    // Turns accumulate, so the counts must ascend: for {1, 3} the second pass adds only two more.
    for (; turns < n; ++turns) turned = Rot90(turned);
    base::Result<std::vector<Line>> reading = RecognizeAll(turned, model, params);
    if (!reading.ok()) return reading.error();
    const double quality = Quality(*reading);
    // With a best of 0 any positive quality wins. Written as a negation, the test also passes over
    // a NaN quality.
    if (!(quality > kTurnMargin * best)) continue;
    result = JoinPieces(Kept(*reading, params));
    // Joining comes first, while the lines still run across the turned raster. The sizes passed
    // are those before turning.
    Unturn(result, n, raster.w, raster.h);
    // A reading that is mostly upright and confident ends the search; otherwise the next turn must
    // beat this one.
    if (TurnsToTry(*reading).empty()) break;
    best = quality;
  }
  return result;
}

}  // namespace tavry::ocr
