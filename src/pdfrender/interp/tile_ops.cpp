/*
 * Turns a tiling pattern selected as a fill or stroke paint into a recorded cell that the paint
 * refers to by number. TilingPattern reads the dictionary into a TileSpec, and BuildTile runs the
 * cell's stream in a nested interpreter and stores the resulting list with its measured reach.
 * TilePaint later swaps in a cell built for the current alphas if they have changed since. Tile
 * numbers start at 1, with 0 for none, and out_.list.tiles and tile_specs_ must grow in step
 * because one number indexes both.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};
constexpr std::string_view kNestedTooDeep = "tiling pattern nested too deep";
constexpr std::string_view kTooManyCopies = "tiling pattern cell overlapping too many tiles";
// The bar is inclusive: content from -10 to 20 on both axes at step 10 gives 5 × 5 = 25 and
// passes.
constexpr int64_t kMaxCopies = 25;

// An integer or a real; 0 for anything else.
double Num(const xref::File& f, const obj::Object& o) { return f.Resolve(o).Number().first; }

// Steps k for which content from lo to hi, shifted by k × step, overlaps the strip from 0 to
// step, as a double so that no count overflows.
double Shifts(double lo, double hi, double step) {
  // Touching edges count: content from 0 to 10 at step 10 gives 1 - (-1) + 1 = 3, the shifts -1, 0
  // and 1.
  return std::floor((step - lo) / step) - std::ceil((0 - hi) / step) + 1;
}

}  // namespace

// Bounds the marks in the cell's own space, erring on the large side: control points count as if
// on the curve, and clips inside the cell are not used to narrow the result.
geom::Rect ContentReach(const display::List& l, const geom::Rect& box) {
  using display::Kind;
  // A margin of half a percent of the longer side, so a 10 by 10 box gets 0.05.
  const double g = 0.005 * std::max(box.x1 - box.x0, box.y1 - box.y0);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool seen = false;
  for (const display::Item& it : l.items) {
    if (it.kind == Kind::kClipPush || it.kind == Kind::kClipPop) continue;
    // Only paths are measured; one item of another kind, such as an image, makes the whole box the
    // answer.
    if (it.kind != Kind::kFill && it.kind != Kind::kStroke && it.kind != Kind::kFillStroke) {
      return box;
    }
    const geom::Matrix& ctm = l.matrices[it.ctm];
    double e = g;
    if (it.kind != Kind::kFill) {
      const display::StrokeStyle& pen = l.pens[it.pen];
      // Half the pen width, lengthened for what can stick out further: a mitre by its limit, a
      // square cap's corner by the square root of 2.
      double w = pen.width / 2;
      if (pen.join == display::Join::kMiter) w *= std::max(pen.miter_limit, 1.0);
      if (pen.cap == display::Cap::kSquare) w *= 1.4142135623730951;
      // The sum of the lengths of the two transformed axes is never less than the matrix's largest
      // stretch. At half scale a width of 2 with miter limit 1 gives (0.5 + 0.5) × 1 = 1, plus the
      // margin.
      e = (std::hypot(ctm.a, ctm.b) + std::hypot(ctm.c, ctm.d)) * w + g;
    }
    size_t at = 0;
    const std::span<const geom::Point> pts = l.PathPoints(it.path);
    for (display::Verb v : l.PathVerbs(it.path)) {
      for (int k = display::Points(v); k > 0 && at < pts.size(); k--, at++) {
        const geom::Point q = geom::Apply(ctm, pts[at]);
        // The first point seeds the bounds; starting from the zeros would pull the origin into
        // every reach.
        if (!seen) {
          x0 = x1 = q.x;
          y0 = y1 = q.y;
          seen = true;
        }
        x0 = std::min(x0, q.x - e);
        y0 = std::min(y0, q.y - e);
        x1 = std::max(x1, q.x + e);
        y1 = std::max(y1, q.y + e);
      }
    }
  }
  if (!seen) return {0, 0, 0, 0};
  // Marks wholly outside the box come out with x0 above x1, which OverhangCopies counts as empty.
  return {std::max(x0, box.x0), std::max(y0, box.y0), std::min(x1, box.x1), std::min(y1, box.y1)};
}

// Counts the placements of the cell that overlap one step-sized tile. Only the size of a step
// matters, not its sign; empty reach and zero, NaN or infinite steps give 0.
int64_t OverhangCopies(const geom::Rect& reach, double xs, double ys) {
  if (!(reach.x1 > reach.x0) || !(reach.y1 > reach.y0)) return 0;
  const double sx = std::abs(xs), sy = std::abs(ys);
  if (!(sx > 0) || !(sy > 0) || std::isinf(sx) || std::isinf(sy)) return 0;
  // The order of arguments matters: std::max returns its first when the comparison fails, so a NaN
  // from Shifts survives to the saturation test instead of turning into 0.
  const double n =
      std::max(Shifts(reach.x0, reach.x1, sx), 0.0) * std::max(Shifts(reach.y0, reach.y1, sy), 0.0);
  // NaN (from infinite reach) and huge counts alike stand above any bar.
  constexpr double kSaturated = 1e15;
  // Converting a double beyond the range of int64_t is undefined, so the cap comes before the
  // cast.
  if (!(n < kSaturated)) return static_cast<int64_t>(kSaturated);
  return static_cast<int64_t>(n);
}

// A pattern that is not a stream, has a zero step or lacks a four-entry BBox returns early,
// leaving the paint and its ok flag as the caller set them.
void Interpreter::TilingPattern(bool fill, const obj::Object& raw, const obj::Object& pattern,
                                const geom::Matrix& m, std::span<const content::Operand> args) {
  display::Paint& paint = fill ? gstate_.fill : gstate_.stroke;
  bool& ok = fill ? gstate_.fill_ok : gstate_.stroke_ok;
  const ColorSpaceValue& base = fill ? gstate_.fill_pat_base : gstate_.stroke_pat_base;
  auto [stream, is_stream] = pattern.Stream();
  if (!is_stream) return;
  const xref::File& f = *svc_.file;
  const obj::Dict* d = stream->dict.get();
  const double xs = Num(f, d->Get("XStep")), ys = Num(f, d->Get("YStep"));
  auto [bbox, is_arr] = f.Resolve(d->Get("BBox")).Array();
  if (xs == 0 || ys == 0 || !is_arr || bbox.size() != 4) return;

  TileSpec spec{
      .stream = pattern.SharedStream(),
      .ref = raw.Ref().first,
      .is_ref = raw.Ref().second,
      .box = geom::Rect{Num(f, bbox[0]), Num(f, bbox[1]), Num(f, bbox[2]), Num(f, bbox[3])}
                 .Normalize(),
      .m = m,
      .xs = xs,
      .ys = ys,
      .force = std::nullopt,
      .alpha = {gstate_.fill.alpha, gstate_.stroke.alpha}};
  // PaintType 2 takes its colour from the operands; from here on, a set force is what marks a cell
  // as uncoloured.
  if (f.Resolve(d->Get("PaintType")).Int().first == 2) spec.force = PatternColor(base, args);
  const int32_t idx = BuildTile(spec);
  if (idx == 0) {
    ok = false;
    return;
  }
  const display::Tile& tile = out_.list.tiles[idx - 1];
  // Too many copies is only reported; the tile is still used.
  if (OverhangCopies(tile.reach, xs, ys) > kMaxCopies) Miss(kTooManyCopies);
  paint.tile = idx;
  // TilePaint ignores a paint whose shade is above 0, so a shading left from before must be
  // cleared.
  paint.shade = 0;
}

// Returns the tile's number, or 0 after reporting a miss when nesting or the tile budget runs out.
int32_t Interpreter::BuildTile(const TileSpec& spec) {
  const display::Color black;
  const display::Color& c = spec.force ? *spec.force : black;
  const geom::Matrix& m = spec.m;
  // Black fills the colour slot of a coloured pattern, so the has_value flag is needed to keep it
  // apart from an uncoloured one painted black.
  const TileKey key{spec.ref,
                    {m.a, m.b, m.c, m.d, m.e, m.f},
                    {c.r, c.g, c.b},
                    spec.force.has_value(),
                    spec.alpha};
  // Only patterns reached by reference have an identity to cache by. The lookup precedes the
  // limits, so a tile already built stays usable once the budget is spent.
  if (spec.is_ref) {
    if (auto it = tile_cache_.find(key); it != tile_cache_.end()) return it->second;
  }
  if (nest_ >= kMaxNest) {
    Miss(kNestedTooDeep);
    return 0;
  }
  if (tiles_made_ >= kMaxTiles) {
    Miss(kPatternBudget);
    return 0;
  }
  tiles_made_++;
  const xref::File& f = *svc_.file;
  // What decodes is drawn, even when the rest of the stream is damaged.
  const std::string content = f.Decode(*spec.stream).bytes;
  const obj::Object res = f.Resolve(obj::Get(spec.stream->dict.get(), "Resources"));
  auto [res_dict, own_res] = res.Dict();

  std::unique_ptr<Interpreter> sub = Nested(spec.box);
  sub->force_color_ = spec.force;
  sub->gstate_.fill.alpha = spec.alpha[0];
  sub->gstate_.stroke.alpha = spec.alpha[1];
  if (spec.force) sub->gstate_.fill.color = sub->gstate_.stroke.color = *spec.force;
  if (sub->Room(1, 9)) {
    display::List& sl = sub->out_.list;
    display::PathBuilder pb;
    pb.Begin(sl);
    const geom::Rect& b = spec.box;
    pb.MoveTo({b.x0, b.y0});
    pb.LineTo({b.x1, b.y0});
    pb.LineTo({b.x1, b.y1});
    pb.LineTo({b.x0, b.y1});
    pb.Close();
    // The box is already in cell coordinates, hence the identity; the pattern matrix is kept on
    // the tile instead.
    sub->PushClip(pb.Ref(), sl.AddMatrix(kIdentity), display::Rule::kNonZero);
  }
  // A cell without its own Resources dictionary runs with those of the content that selected it.
  sub->RunStream(content, own_res ? res_dict : resources_, 1);
  sub->Unwind(0);
  sub->PopClips();
  Adopt(*sub);

  // The reach has to be measured here, before the list is moved into the tile below.
  display::Tile tile{.content = nullptr,
                     .step = {spec.xs, spec.ys},
                     .bbox = spec.box,
                     .reach = ContentReach(sub->out_.list, spec.box),
                     .matrix = spec.m,
                     .colored = !spec.force};
  tile.content = std::make_shared<display::List>(std::move(sub->out_.list));
  out_.list.tiles.push_back(std::move(tile));
  tile_specs_.push_back(spec);
  const auto idx = static_cast<int32_t>(out_.list.tiles.size());
  if (spec.is_ref) tile_cache_.emplace(key, idx);
  return idx;
}

void Interpreter::TilePaint(display::Paint& paint) {
  if (paint.shade > 0 || paint.tile < 1 || static_cast<size_t>(paint.tile) > tile_specs_.size()) {
    return;
  }
  // Exact comparison: NaN differs from everything, itself included.
  const std::array<double, 2>& built = tile_specs_[paint.tile - 1].alpha;
  if (!(gstate_.fill.alpha == built[0]) || !(gstate_.stroke.alpha == built[1])) {
    // A copy, because BuildTile appends to tile_specs_ and may reallocate it, which would leave a
    // reference dangling.
    TileSpec again = tile_specs_[paint.tile - 1];
    again.alpha = {gstate_.fill.alpha, gstate_.stroke.alpha};
    // If the rebuild is refused, the paint keeps the tile with the earlier alphas.
    if (const int32_t idx = BuildTile(again); idx > 0) paint.tile = idx;
  }
  // The cell was drawn with these alphas, coloured or not; applied again on the paint, an
  // uncoloured pattern would show at the square of its opacity.
  paint.alpha = 1;
}

}  // namespace tavry::pdfrender::interp
