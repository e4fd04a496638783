/*
 * Reads one raster in a single pass: it is reduced, sized for the detector, searched for text
 * boxes, cut into strips, and the strips are recognised in batches. Coordinates move through three
 * frames, the detector's input, the reduced raster and the picture, and CutStrip makes the last
 * step with the factors that Reduce worked out. Cuts and lines share the index of their box, so
 * batches can run in width order while the results keep the order of the boxes. An error from the
 * model, or output of the wrong size, ends the whole reading.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ocr/ctc.h"
#include "ocr/db_post.h"
#include "ocr/reader.h"
#include "ocr/rec_inputs.h"
#include "ocr/warp.h"
#include "ocr/word_gaps.h"

namespace tavry::ocr {

namespace {

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// A side scaled by f and rounded to a multiple of 32, at least 32.
int Side32(int side, double f) {
  // The fraction of a pixel is dropped before rounding. A scaled side of 80 is 2.5 units and
  // becomes 64, while 112 is 3.5 units and becomes 128.
  const int n = RoundHalfEven(std::trunc(side * f) / 32) * 32;
  return n < 1 ? 32 : n;
}

// The raster the detector sees, reduced to params.max_side, and the factors that map its
// coordinates back to the picture.
struct Reduced {
  Raster raster;
  bool unchanged = true;
  double sx = 1, sy = 1;
};

Reduced Reduce(const Raster& r, int max_side) {
  const int longer = std::max(r.w, r.h);
  // A raster within the bound is copied with its sides unrounded; DetSize brings them to multiples
  // of 32 later.
  if (max_side >= longer) return {r, true, 1, 1};
  const double s = static_cast<double>(max_side) / longer;
  // Each side is rounded on its own, so the factors back come from the final sides and not from s.
  // For 1000×300 and a bound of 600 the result is 608×192, with sx about 1.645 and sy 1.5625. The
  // longer side can thus end slightly over the bound.
  const int w = Side32(r.w, s), h = Side32(r.h, s);
  return {Resize(r, w, h), false, static_cast<double>(r.w) / w, static_cast<double>(r.h) / h};
}

// The detector's input size for the reduced raster.
std::pair<int, int> DetSize(const Raster& r, int max_side) {
  const int shorter = std::min(r.w, r.h), longer = std::max(r.w, r.h);
  double f = 1;
  if (shorter < kDetectShortSide) {
    // Raising stops where the longer side reaches the bound the picture was reduced to: a
    // paragraph's wide strip raised to the short side would spend seconds on a detector input
    // of many times its own pixels (and a thin banner gigabytes) without finding more text.
    const int bound = std::clamp(max_side, 1, kMaxDetectSide);
    // The outer max keeps f from shrinking a raster whose longer side is already at or past the
    // bound. For 400×200 and a bound of 960, f is min(3.68, 2.4) = 2.4, giving 960×480.
    f = std::max(1.0, std::min(static_cast<double>(kDetectShortSide) / shorter,
                               static_cast<double>(bound) / longer));
  }
  return {Side32(r.w, f), Side32(r.h, f)};
}

// Splits interleaved pixels into whole planes: two pixels b0 g0 r0 b1 g1 r1 become b0 b1 g0 g1 r0
// r1.
std::vector<float> Planes(const Raster& r) {
  const size_t plane = static_cast<size_t>(r.w) * r.h;
  std::vector<float> out(3 * plane);
  for (size_t i = 0; i < plane; ++i) {
    for (size_t c = 0; c < 3; ++c) out[c * plane + i] = Normalized(r.pix[3 * i + c]);
  }
  return out;
}

// The strip's transform leads from strip to picture coordinates, whichever raster the strip was
// cut from; the character boxes depend on that.
struct Cut {
  Strip strip;
  Quad box;  // in the picture
};

Cut CutStrip(const Raster& picture, const Reduced& reduced, const DetBox& b, bool from_original) {
  Quad box;
  for (size_t i = 0; i < 4; ++i) {
    // Corners are edges and not pixel indices, so a coordinate equal to the picture's width or
    // height is allowed.
    box[i] = {std::clamp(b.q[i].x * reduced.sx, 0.0, static_cast<double>(picture.w)),
              std::clamp(b.q[i].y * reduced.sy, 0.0, static_cast<double>(picture.h))};
  }
  if (from_original || reduced.unchanged) return {Crop(picture, box), box};
  // The strip is cut in the reduced raster's own coordinates, then enlarged to the size it would
  // have in the picture.
  Strip s = Crop(reduced.raster, b.q);
  // A turned strip's width runs along the picture's y.
  const double fw = s.turned ? reduced.sy : reduced.sx, fh = s.turned ? reduced.sx : reduced.sy;
  // A very thin strip could round to 0, and Resize needs at least one pixel each way.
  const int w = std::max(1, RoundHalfEven(s.raster.w * fw));
  const int h = std::max(1, RoundHalfEven(s.raster.h * fh));
  const Transform up = {reduced.sx, 0, 0, 0, reduced.sy, 0, 0, 0, 1};
  const Transform down = {static_cast<double>(s.raster.w) / w,
                          0,
                          0,
                          0,
                          static_cast<double>(s.raster.h) / h,
                          0,
                          0,
                          0,
                          1};
  // Applied from right to left: enlarged strip to small strip, small strip to reduced raster,
  // reduced raster to picture. The factors in down use the small strip's size, so they must be
  // taken before the raster is replaced below.
  s.transform = Mul3(Mul3(up, s.transform), down);
  s.raster = Resize(s.raster, w, h);
  return {std::move(s), box};
}

// Recognises one batch and writes each result to lines at the index of its cut, leaving the other
// entries alone. The strips are pointers into cuts, which must stay in place during the call.
base::Result<void> ReadBatch(const std::vector<Cut>& cuts, std::span<const size_t> batch,
                             const std::vector<std::string>& labels, const Model& model,
                             const Params& params, std::vector<Line>& lines) {
  std::vector<const Raster*> strips;
  for (size_t i : batch) strips.push_back(&cuts[i].strip.raster);
  const int height = std::max(1, params.rec_height);
  const RecInput in = RecInputs(strips, height);
  const int n = static_cast<int>(batch.size());
  base::Result<Recognized> out = model.Recognize(in.values, n, height, in.width);
  if (!out.ok()) return base::Error::Wrap("ocr: recognize: ", out.error());
  // Zero classes must be caught first, since an empty result would match a product of 0 below. A
  // negative step count is held to 0 before the unsigned cast and then refused by its sign.
  if (out->c == 0) return base::Error::New("ocr: recognizer returned no classes");
  const size_t per = static_cast<size_t>(std::max(out->t, 0)) * static_cast<size_t>(out->c);
  if (out->t < 0 || out->c < 0 || out->values.size() != per * batch.size()) {
    return base::Error::New(
        fmt::format("ocr: recognizer returned {} values for {} strips of {} steps and {} classes",
                    out->values.size(), n, out->t, out->c));
  }
  for (size_t j = 0; j < batch.size(); ++j) {
    const Cut& cut = cuts[batch[j]];
    // Steps past the strip read the padding of a batch's wider strips, where the recogniser
    // finds stray characters.
    const int steps = std::min(out->t, static_cast<int>(std::ceil(static_cast<double>(out->t) *
                                                                  in.valid_widths[j] / in.width)));
    // With 40 steps over 320 columns, a strip 96 columns wide gives ceil(40 × 96 / 320) = 12 steps
    // to decode.
    Decoding d = CtcDecode(std::span(out->values).subspan(j * per, per), steps, out->c, labels);
    // The gaps go into d before its texts are joined and its characters placed, so both include
    // them.
    AddWordGaps(d, cut.strip.raster,
                StepColumns(out->t, in.width, in.valid_widths[j], cut.strip.raster.w));
    Line& line = lines[batch[j]];
    for (const std::string& t : d.texts) line.text += t;
    line.score = d.score;
    line.box = cut.box;
    // A turned strip leaves chars empty. Quality and TurnsToTry take that as the sign of a line on
    // its side.
    if (!cut.strip.turned) {
      line.chars = CharBoxes(d, out->t, in.width, in.valid_widths[j], cut.strip.raster.w,
                             cut.strip.raster.h, cut.strip.transform);
    }
  }
  return {};
}

}  // namespace

base::Result<std::vector<Line>> RecognizeAll(const Raster& raster, const Model& model,
                                             const Params& params) {
  const Reduced reduced = Reduce(raster, params.max_side);
  const auto [w, h] = DetSize(reduced.raster, params.max_side);
  const Raster sized = w == reduced.raster.w && h == reduced.raster.h
                           ? reduced.raster
                           : Resize(reduced.raster, w, h);
  // The model takes height before width, the reverse of the order used by Resize and DbPost.
  base::Result<std::vector<float>> map = model.Detect(Planes(sized), h, w);
  if (!map.ok()) return base::Error::Wrap("ocr: detect: ", map.error());
  // The map's size is checked before DbPost is told to read it as w × h.
  if (map->size() != static_cast<size_t>(w) * h) {
    return base::Error::New(
        fmt::format("ocr: detector returned {} values for {}×{}", map->size(), w, h));
  }
  const std::vector<DetBox> boxes =
      PlaceBoxes(DbPost(*map, w, h, params.thresh, params.box_thresh, params.unclip_ratio), w, h,
                 reduced.raster.w, reduced.raster.h);
  // Without boxes the recogniser is not called, and the empty result is a success.
  if (boxes.empty()) return std::vector<Line>{};

  std::vector<Cut> cuts;
  cuts.reserve(boxes.size());
  for (const DetBox& b : boxes) {
    cuts.push_back(CutStrip(raster, reduced, b, params.crop_from_original));
  }
  std::vector<const Raster*> strips;
  // These pointers stay valid because cuts no longer grows.
  for (const Cut& c : cuts) strips.push_back(&c.strip.raster);
  const std::vector<size_t> order = ByWidth(strips);
  const std::vector<std::string> labels = LabelsFrom(model.Charset());
  // A batch size below 1 becomes 1, otherwise the loop below would not advance. Seven strips in
  // batches of three are read as 3, 3 and 1.
  const size_t batch = static_cast<size_t>(std::max(1, params.rec_batch));
  std::vector<Line> lines(cuts.size());
  for (size_t at = 0; at < order.size(); at += batch) {
    const std::span<const size_t> part =
        std::span(order).subspan(at, std::min(batch, order.size() - at));
    base::Result<void> read = ReadBatch(cuts, part, labels, model, params, lines);
    if (!read.ok()) return read.error();
  }
  return lines;
}

}  // namespace tavry::ocr
