/*
 * Path construction, painting and the pen settings of the graphics state. Construction operators
 * append to path_, which writes into the display list's tables, and PaintPath then turns the
 * finished path into an item, a clip or both. Points are stored as given; the matrix in force at
 * painting time is recorded with the item. W and W* only leave a flag that the next painting
 * operator consumes. Room is asked before entries are added, so a full list drops segments.
 */
#include <cmath>

#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/operands.h"

namespace tavry::pdfrender::interp {

using content::Op;

void Interpreter::EnsurePath() {
  if (!path_.open()) path_.Begin(out_.list);
}

void Interpreter::PathOp(Op op, std::span<const content::Operand> args) {
  display::StrokeStyle& pen = gstate_.pen;
  switch (op) {
    case Op::kw:
      if (auto n = Nums<1>(args)) pen.width = std::abs((*n)[0]);
      return;
    case Op::kJ:
      // The range is checked before the cast, which also rejects NaN; 1.7 passes and becomes 1.
      if (auto n = Nums<1>(args); n && (*n)[0] >= 0 && (*n)[0] <= 2) {
        pen.cap = static_cast<display::Cap>(static_cast<int>((*n)[0]));
      }
      return;
    case Op::kj:
      if (auto n = Nums<1>(args); n && (*n)[0] >= 0 && (*n)[0] <= 2) {
        pen.join = static_cast<display::Join>(static_cast<int>((*n)[0]));
      }
      return;
    case Op::kM:
      if (auto n = Nums<1>(args); n && (*n)[0] >= 1) pen.miter_limit = (*n)[0];
      return;
    case Op::kcm:
      if (auto n = Nums<6>(args)) {
        const auto& v = *n;
        gstate_.ctm = geom::Mul({v[0], v[1], v[2], v[3], v[4], v[5]}, gstate_.ctm);
      }
      return;
    case Op::km:
      // Room is given verbs plus points: a move or line takes 1 + 1 = 2, a curve 1 + 3 = 4.
      if (auto n = Nums<2>(args); n && Room(0, 2)) {
        EnsurePath();
        point_ = sub_start_ = {(*n)[0], (*n)[1]};
        path_.MoveTo(point_);
      }
      return;
    case Op::kl:
      if (auto n = Nums<2>(args); n && path_.open() && Room(0, 2)) {
        point_ = {(*n)[0], (*n)[1]};
        path_.LineTo(point_);
      }
      return;
    case Op::kc:
      if (auto n = Nums<6>(args); n && path_.open() && Room(0, 4)) {
        const auto& v = *n;
        point_ = {v[4], v[5]};
        path_.CubicTo({v[0], v[1]}, {v[2], v[3]}, point_);
      }
      return;
    case Op::kv:
      if (auto n = Nums<4>(args); n && path_.open() && Room(0, 4)) {
        const auto& v = *n;
        // The first control point is the current point, so it must be saved before point_ moves to
        // the curve's end.
        geom::Point from = point_;
        point_ = {v[2], v[3]};
        path_.CubicTo(from, {v[0], v[1]}, point_);
      }
      return;
    case Op::ky:
      if (auto n = Nums<4>(args); n && path_.open() && Room(0, 4)) {
        const auto& v = *n;
        point_ = {v[2], v[3]};
        path_.CubicTo({v[0], v[1]}, point_, point_);
      }
      return;
    case Op::kh:
      if (path_.open() && Room(0, 1)) {
        path_.Close();
        // A segment added after closing starts from the subpath's first point, which the v
        // operator reads from point_.
        point_ = sub_start_;
      }
      return;
    case Op::kre:
      // One move and three lines take 8 entries and the close 1, so the rectangle is added whole
      // or not at all.
      if (auto n = Nums<4>(args); n && Room(0, 9)) {
        auto [x, y, w, h] = *n;
        EnsurePath();
        path_.MoveTo({x, y});
        path_.LineTo({x + w, y});
        path_.LineTo({x + w, y + h});
        path_.LineTo({x, y + h});
        path_.Close();
        point_ = sub_start_ = {x, y};
      }
      return;
    case Op::kS:
      return PaintPath(false, true, false, false);
    case Op::ks:
      return PaintPath(false, true, false, true);
    case Op::kf:
    case Op::kF:
      return PaintPath(true, false, false, false);
    case Op::kfStar:
      return PaintPath(true, false, true, false);
    case Op::kB:
      return PaintPath(true, true, false, false);
    case Op::kBStar:
      return PaintPath(true, true, true, false);
    case Op::kb:
      return PaintPath(true, true, false, true);
    case Op::kbStar:
      return PaintPath(true, true, true, true);
    case Op::kn:
      return PaintPath(false, false, false, false);
    case Op::kW:
    case Op::kWStar:
      clip_pending_ = true;
      clip_even_odd_ = op == Op::kWStar;
      return;
    default:
      return;
  }
}

void Interpreter::PaintPath(bool fill, bool stroke, bool even_odd, bool close) {
  if (!path_.open()) {
    // The flag is cleared even without a path, or a stray W would clip to some later one.
    clip_pending_ = false;
    return;
  }
  if (close && Room(0, 1)) path_.Close();
  display::PathRef r = path_.Ref();
  if (r.Empty()) {
    clip_pending_ = false;
    return;
  }
  if (fill && !gstate_.fill_ok) {
    Miss("fill color space");
    fill = false;
  }
  if (stroke && !gstate_.stroke_ok) {
    Miss("stroke color space");
    stroke = false;
  }
  // A shade of -1 drops that half of the painting without a report; a pending clip still applies.
  if (gstate_.fill.shade == -1) fill = false;
  if (gstate_.stroke.shade == -1) stroke = false;

  display::List& l = out_.list;
  const size_t items_before = l.items.size();
  const int32_t c = l.AddMatrix(gstate_.ctm);
  const display::Rule rule = even_odd ? display::Rule::kEvenOdd : display::Rule::kNonZero;
  if (fill || stroke) {
    display::Item it{
        .path = r, .ctm = c, .rule = rule, .fill = gstate_.fill, .stroke = gstate_.stroke};
    it.kind = fill && stroke ? display::Kind::kFillStroke
                             : (fill ? display::Kind::kFill : display::Kind::kStroke);
    if (stroke) {
      const size_t pens = l.pens.size();
      const auto entries = static_cast<int64_t>(gstate_.pen.dash.size() + 1);
      if (Room(1, entries)) it.pen = l.AddPen(gstate_.pen);
      // Entries are counted only when the pen table grew. A new pen with a dash of two lengths
      // adds 3.
      if (l.pens.size() > pens) pen_entries_ += entries;
    }
    EmitShaded(it, fill, stroke);
  }
  // The clip comes after the item, so a path is not clipped by itself. It has its own rule: W* f
  // fills nonzero and clips even-odd.
  if (clip_pending_) {
    clip_pending_ = false;
    PushClip(r, c, clip_even_odd_ ? display::Rule::kEvenOdd : display::Rule::kNonZero);
    return;
  }
  // No item or clip uses the path, so it need not stay in the tables.
  if (l.items.size() == items_before) path_.Discard();
}

void Interpreter::EmitShaded(const display::Item& it, bool fill, bool stroke) {
  const int32_t fill_shade = fill ? it.fill.shade : 0;
  const int32_t shade = fill_shade > 0 ? fill_shade : (stroke ? it.stroke.shade : 0);
  if (shade <= 0) {
    Emit(it);
    return;
  }
  // The background is painted inside the shading's box but before the domain clip, so it also
  // covers what the domain leaves out. Both clip counts are summed so that all of them are popped
  // afterwards.
  int clips = ClipBBox(shade);
  if (fill_shade > 0) {
    if (const auto& bg = shade_infos_[fill_shade - 1].background) {
      display::Item under = it;
      under.kind = display::Kind::kFill;
      under.fill = {.color = *bg, .alpha = it.fill.alpha, .shade = 0, .tile = 0};
      Emit(under);
    }
  }
  clips += ClipDomain(shade);
  Emit(it);
  PopShadeClips(clips);
}

// The array arrives flattened between markers: [3 2] 1 has 3 and 2 at indexes 1 and 2, the end
// marker at 3 and the phase at 4. Without an array the pen keeps its dash; an invalid one becomes
// an empty dash.
void Interpreter::SetDash(std::span<const content::Operand> args) {
  size_t i = 0;
  while (i < args.size() && args[i].kind != content::Kind::kArrayBegin) i++;
  if (i == args.size()) return;
  std::vector<double> dash;
  for (i++; i < args.size() && args[i].kind != content::Kind::kArrayEnd; i++) {
    if (args[i].kind == content::Kind::kNumber) dash.push_back(args[i].num);
  }
  double phase = 0;
  if (i + 1 < args.size() && args[i + 1].kind == content::Kind::kNumber) phase = args[i + 1].num;
  gstate_.pen.dash = ValidDash(dash) ? std::move(dash) : std::vector<double>{};
  gstate_.pen.dash_phase = phase;
}

bool ValidDash(const std::vector<double>& dash) {
  if (dash.size() > kMaxDash) return false;
  double sum = 0;
  for (double d : dash) {
    if (std::isnan(d) || d < 0) return false;
    sum += d;
  }
  // An empty dash and [0 0] both sum to 0 and are refused, while [0 3] passes.
  return sum > 0;
}

}  // namespace tavry::pdfrender::interp
