/*
 * Walks a glyph procedure's operators and works out the box of what they paint, along with the d0
 * or d1 values. ScanType3 hands each operator to a Type3Walk, which tries it as a state, path,
 * paint and then metrics operator. Path collects points in the coordinates they were given in; a
 * paint operator takes the finished path, boxes it (through StrokeBox when it is stroked with a
 * width), applies the current matrix and joins the result to the glyph's box.
 */
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "pdfrender/content/content.h"
#include "pdfrender/font/type3.h"

namespace tavry::pdfrender::font {

namespace {

// Bounds on what one procedure can make the scan do.
constexpr size_t kMaxOperators = size_t{1} << 20;
constexpr size_t kMaxPathPoints = size_t{1} << 20;
constexpr size_t kMaxSaved = 256;

using M32 = std::array<float, 6>;

// A box meant to grow starts inverted, so that the first point sets all four sides. A NaN
// coordinate fails the comparisons in std::min and std::max and leaves the sides as they were.
struct Rect32 {
  float x0, y0, x1, y1;
  void Include(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

float HypotF(float a, float b) { return static_cast<float>(std::hypot(double{a}, double{b})); }

// Applies m first and n second. A translation by 5 as m under a scale of 2 as n ends up as a
// translation by 10.
M32 Mul32(const M32& m, const M32& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// All four corners are needed, since a rotation or mirroring can make any of them the extreme one.
Rect32 Transform(const Rect32& r, const M32& m) {
  Rect32 out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (auto [x, y] : {std::pair{r.x0, r.y1}, {r.x0, r.y0}, {r.x1, r.y1}, {r.x1, r.y0}}) {
    out.Include((m[0] * x + m[2] * y) + m[4], (m[1] * x + m[3] * y) + m[5]);
  }
  return out;
}

// A curve is three type 2 points in a row, two controls and the end, and StrokeBox relies on that
// grouping. `close` marks a point that ends a closed subpath.
struct Pt {
  float x = 0, y = 0;
  int typ = 0;  // 0 move, 1 line, 2 curve point
  bool close = false;
};

class Path {
 public:
  void Add(int typ, bool close, float x, float y) {
    if (typ == 0 && !pts_.empty() && pts_.back().typ == 0 && !pts_.back().close && cur_.x == x &&
        cur_.y == y) {
      return;
    }
    cur_ = {x, y, typ, close};
    if (typ == 0) {
      start_ = cur_;
      // A move right after another replaces it, so "0 0 m 5 5 m 9 9 l" starts at 5 5 and the
      // abandoned point does not widen the box.
      if (!pts_.empty() && pts_.back().typ == 0 && !pts_.back().close) {
        pts_.back().x = x;
        pts_.back().y = y;
        return;
      }
    } else if (pts_.empty()) {
      // A line or curve with no move before it is not stored, which keeps the first stored point a
      // move; cur_ has still advanced.
      return;
    }
    if (pts_.size() < kMaxPathPoints) pts_.push_back(cur_);
  }
  // Away from the start, closing adds a line back to it; at the start, it only flags the last
  // point. After a lone move the flagged point is the move itself, which Finish may turn into a
  // dot.
  void Close() {
    if (pts_.empty()) return;
    if (cur_.x != start_.x || cur_.y != start_.y) {
      cur_ = {start_.x, start_.y, 1, false};
      pts_.push_back({start_.x, start_.y, 1, true});
    } else {
      pts_.back().close = true;
    }
  }
  // Adds the closing line unconditionally, so a rectangle of zero height, whose last corner equals
  // its start, still gets its fifth point.
  void AddClose(float x, float y) {
    cur_ = {x, y, 1, false};
    if (!pts_.empty()) pts_.push_back({x, y, 1, true});
  }
  // Hands over the points and leaves the path empty for the next one. A lone point survives only
  // as a closed move with round caps, as a line of zero length; a trailing open move is dropped
  // because it paints nothing.
  std::vector<Pt> Finish(bool round_cap) {
    std::vector<Pt> p = std::move(pts_);
    pts_.clear();
    if (p.size() == 1) {
      if (p[0].typ == 0 && p[0].close && round_cap) {
        p[0].close = false;
        p.push_back({p[0].x, p[0].y, 1, true});
      } else {
        p.clear();
      }
    }
    if (!p.empty() && p.back().typ == 0 && !p.back().close) p.pop_back();
    return p;
  }
  Pt current() const { return cur_; }

 private:
  std::vector<Pt> pts_;
  Pt start_, cur_;
};

// Includes the two corners of the end at e: w beyond it, seen from s, and w to either side. From
// (0, 0) to (100, 0) with w 10 these are (110, 10) and (110, -10).
void LineEndBox(Rect32& r, const Pt& s, const Pt& e, float w) {
  if (s.x == e.x && s.y == e.y) {
    r.Include(e.x + w, e.y + w);
    r.Include(e.x - w, e.y - w);
  } else if (s.x == e.x) {
    float yy = s.y > e.y ? e.y - w : e.y + w;
    r.Include(e.x + w, yy);
    r.Include(e.x - w, yy);
  } else if (s.y == e.y) {
    float xx = s.x > e.x ? e.x - w : e.x + w;
    r.Include(xx, e.y + w);
    r.Include(xx, e.y - w);
  } else {
    // (ax, ay) is the line's direction at length w, and (-ay, ax) is perpendicular to it. From (0,
    // 0) to (3, 4) with w 5, the corners are (2, 11) and (10, 5).
    float dx = e.x - s.x, dy = e.y - s.y, len = HypotF(dx, dy);
    float ax = (dx * w) / len, ay = (w * dy) / len, p = e.x + ax, q = e.y + ay;
    r.Include(p - ay, q + ax);
    r.Include(p + ay, q - ax);
  }
}

// Includes the outer corner of the join at m, where the two segments' lines meet after each is
// moved outwards by w. The lines are kept as y = k * x + b, and h is the vertical shift that moves
// a line by w at right angles. A segment spanning less than 0.05 in x counts as vertical, because
// its slope would be useless or a division by zero.
void LineJoinBox(Rect32& r, const Pt& s, const Pt& m, const Pt& e, float w) {
  bool v1 = std::fabs(s.x - m.x) < 0.05f, v2 = std::fabs(e.x - m.x) < 0.05f;
  float k1 = 0, b1 = 0, h1 = 0, k2 = 0, b2 = 0, h2 = 0;
  if (!v1) {
    k1 = (m.y - s.y) / (m.x - s.x);
    b1 = m.y - m.x * k1;
    h1 = std::fabs(HypotF(s.x - m.x, s.y - m.y) * w / (s.x - m.x));
  }
  if (!v2) {
    k2 = (e.y - m.y) / (e.x - m.x);
    b2 = m.y - m.x * k2;
    h2 = std::fabs(HypotF(e.x - m.x, e.y - m.y) * w / (e.x - m.x));
  }
  if (v1 && v2) {
    float yy = m.y + (m.y > s.y ? 1.0f : -1.0f) * w;
    r.Include(m.x + w, yy);
    r.Include(m.x - w, yy);
  } else if (v1) {
    // The vertical segment moves away from e and the other line away from s. With s (0, 10), m (0,
    // 0), e (10, 0) and w 2, the corner is (-2, -2).
    float mx = s.x > e.x ? s.x + w : s.x - w, y = k2 * mx + b2;
    r.Include(mx, k2 * s.x + b2 > s.y ? y + h2 : y - h2);
  } else if (v2) {
    float mx = e.x > s.x ? e.x + w : e.x - w, y = k1 * mx + b1;
    r.Include(mx, k1 * e.x + b1 > e.y ? y + h1 : y - h1);
  } else if (std::fabs(k1 - k2) < 0.05f) {
    // Nearly parallel lines have no usable crossing point. A straight run is covered by its far
    // end e, while a path that doubles back has its tip at m.
    if ((m.x > s.x) == (e.x > m.x)) {
      LineEndBox(r, m, e, w);
    } else {
      LineEndBox(r, s, m, w);
    }
  } else {
    // Each line moves away from the segment end it does not touch, then the two are intersected.
    // With s (0, 0), m (10, 10), e (20, 0) and w 1, c1 is about 1.41 and c2 about 21.41, so the
    // corner is (10, 11.41).
    float c1 = k1 * e.x + b1 > e.y ? b1 + h1 : b1 - h1;
    float c2 = k2 * s.x + b2 > s.y ? b2 + h2 : b2 - h2;
    float mx = (c2 - c1) / (k1 - k2);
    r.Include(mx, c1 + k1 * mx);
  }
}

// Each pass handles a move, a line or a whole curve. The first point is a move, as Path stores
// nothing before one, so p[j - 1] exists wherever it is read.
Rect32 StrokeBox(const std::vector<Pt>& p, float w) {
  Rect32 r{100000, 100000, -100000, -100000};
  size_t n = p.size();
  for (size_t i = 0; i < n;) {
    if (p[i].typ == 0) {
      if (i + 1 == n) {
        if (p[i].close) r.Include(p[i].x, p[i].y);
        break;
      }
      // The start of a subpath is the end of its first segment seen backwards, hence the swapped
      // order.
      LineEndBox(r, p[i + 1], p[i], w);
      ++i;
      continue;
    }
    size_t j = i;
    if (p[i].typ == 2 && !p[i].close) {
      // The bound on path points can cut a curve short, and the points it needs would then lie
      // past the end.
      if (i + 2 >= n) break;
      r.Include(p[i].x, p[i].y);
      r.Include(p[i + 1].x, p[i + 1].y);
      j = i + 2;
    }
    if (j + 1 == n || p[j + 1].typ == 0) {
      LineEndBox(r, p[j - 1], p[j], w);
    } else {
      LineJoinBox(r, p[j - 1], p[j], p[j + 1], w);
    }
    i = j + 1;
  }
  return r;
}

struct State {
  M32 ctm{1, 0, 0, 1, 0, 0};
  float width = 1, miter = 10;
  bool round_cap = false;
};

}  // namespace

int64_t RoundF(float x) {
  if (std::isnan(x)) return 0;
  // The limits are powers of two because 2147483647 has no exact float; the largest float below
  // 2^31 is 2147483520.
  if (x < -2147483648.0f) return -2147483648LL;
  if (x >= 2147483648.0f) return 2147483647LL;
  return static_cast<int64_t>(std::round(double{x}));
}

namespace {

// One walk over a glyph procedure: the graphics state it keeps, the path being built and the box
// of what the glyph paints. Each step reads its operands from the end of the operand list.
class Type3Walk {
 public:
  void Step(content::Op op, std::span<const content::Operand> operands) {
    // The span is only borrowed for this step. Each group claims its operators even when operands
    // are missing, so an incomplete one changes nothing and is not tried elsewhere.
    ops_ = operands;
    if (!StateOp(op) && !PathOp(op) && !PaintOp(op)) MetricsOp(op);
  }

  Type3Scan Finish() {
    // Without this test the inverted starting box would be reported for a glyph that paints
    // nothing.
    if (painted_) {
      out_.x0 = box_.x0;
      out_.y0 = box_.y0;
      out_.x1 = box_.x1;
      out_.y1 = box_.y1;
    }
    return out_;
  }

 private:
  // Operand i of the last n, as a number (0 when it is not one).
  float Num(size_t n, size_t i) const {
    // Callers check the count first, since with fewer than n operands the unsigned index would
    // wrap. For operands 9 3 4, Num(2, 0) is 3.
    const content::Operand& o = ops_[ops_.size() - n + i];
    return o.kind == content::Kind::kNumber ? static_cast<float>(o.num) : 0.0f;
  }

  bool StateOp(content::Op op) {
    using content::Op;
    const size_t have = ops_.size();
    switch (op) {
      case Op::kw:
        if (have >= 1) st_.width = Num(1, 0);
        return true;
      case Op::kJ:
        if (have >= 1) st_.round_cap = Num(1, 0) == 1;
        return true;
      case Op::kM:
        if (have >= 1) st_.miter = Num(1, 0);
        return true;
      case Op::kq:
        if (saved_.size() < kMaxSaved) saved_.push_back(st_);
        return true;
      case Op::kQ:
        if (!saved_.empty()) {
          st_ = saved_.back();
          saved_.pop_back();
        }
        return true;
      case Op::kcm:
        if (have >= 6) {
          // The new matrix goes on the left, so it applies before the transformations already in
          // force.
          st_.ctm =
              Mul32({Num(6, 0), Num(6, 1), Num(6, 2), Num(6, 3), Num(6, 4), Num(6, 5)}, st_.ctm);
        }
        return true;
      default:
        return false;
    }
  }

  bool PathOp(content::Op op) {
    using content::Op;
    const size_t have = ops_.size();
    switch (op) {
      case Op::km:
        // Needs exactly two operands, whereas the other path operators read the last ones of a
        // longer list.
        if (have == 2) path_.Add(0, false, Num(2, 0), Num(2, 1));
        return true;
      case Op::kl:
        if (have >= 2) path_.Add(1, false, Num(2, 0), Num(2, 1));
        return true;
      case Op::kc:
        if (have >= 6) {
          for (size_t i = 0; i < 6; i += 2) path_.Add(2, false, Num(6, i), Num(6, i + 1));
        }
        return true;
      case Op::kv:
        if (have >= 4) {
          Pt c = path_.current();
          path_.Add(2, false, c.x, c.y);
          path_.Add(2, false, Num(4, 0), Num(4, 1));
          path_.Add(2, false, Num(4, 2), Num(4, 3));
        }
        return true;
      case Op::ky:
        if (have >= 4) {
          path_.Add(2, false, Num(4, 0), Num(4, 1));
          path_.Add(2, false, Num(4, 2), Num(4, 3));
          path_.Add(2, false, Num(4, 2), Num(4, 3));
        }
        return true;
      case Op::kh:
        path_.Close();
        return true;
      case Op::kre:
        if (have >= 4) {
          float x = Num(4, 0), y = Num(4, 1), w = Num(4, 2), h = Num(4, 3);
          path_.Add(0, false, x, y);
          path_.Add(1, false, x + w, y);
          path_.Add(1, false, x + w, y + h);
          path_.Add(1, false, x, y + h);
          path_.AddClose(x, y);
        }
        return true;
      default:
        return false;
    }
  }

  bool PaintOp(content::Op op) {
    using content::Op;
    switch (op) {
      case Op::kS:
      case Op::kB:
      case Op::kBStar:
        Paint(true);
        return true;
      case Op::ks:
      case Op::kb:
      case Op::kbStar:
        path_.Close();
        Paint(true);
        return true;
      case Op::kf:
      case Op::kF:
      case Op::kfStar:
        Paint(false);
        return true;
      case Op::kn:
        path_.Finish(st_.round_cap);
        return true;
      case Op::kDo:
      case Op::kBI:
        // An image fills the unit square, and Do counts as one whatever the named object is. After
        // "1 0 0 1 5 5 cm" the box runs from 5 to 6 both ways.
        Include(Transform({0, 0, 1, 1}, st_.ctm));
        return true;
      default:
        return false;
    }
  }

  // The glyph's width and, for d1, its declared box.
  void MetricsOp(content::Op op) {
    const size_t have = ops_.size();
    if (op == content::Op::kd0) {
      out_.colored = true;
      if (have >= 2) {
        out_.wx = Num(2, 0);
        out_.wy = Num(2, 1);
      }
    } else if (op == content::Op::kd1) {
      out_.colored = false;
      if (have >= 6) {
        out_.wx = Num(6, 0);
        out_.wy = Num(6, 1);
        out_.llx = Num(6, 2);
        out_.lly = Num(6, 3);
        out_.urx = Num(6, 4);
        out_.ury = Num(6, 5);
      }
    }
  }

  void Paint(bool stroked) {
    std::vector<Pt> pts = path_.Finish(st_.round_cap);
    if (pts.empty()) return;
    Rect32 r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // A real width is applied before the matrix and scales with it. Width 0 means the thinnest
    // line, so the points are boxed bare and half a unit is added after the matrix.
    if (stroked && st_.width != 0) {
      r = StrokeBox(pts, st_.width);
    } else {
      for (const Pt& p : pts) r.Include(p.x, p.y);
    }
    r = Transform(r, st_.ctm);
    if (stroked && st_.width == 0) r = {r.x0 - 0.5f, r.y0 - 0.5f, r.x1 + 0.5f, r.y1 + 0.5f};
    Include(r);
  }

  void Include(const Rect32& r) {
    box_.Include(r.x0, r.y0);
    box_.Include(r.x1, r.y1);
    painted_ = true;
  }

  Type3Scan out_;
  State st_;
  std::vector<State> saved_;
  Path path_;
  Rect32 box_{1000000, 1000000, -1000000, -1000000};
  bool painted_ = false;
  std::span<const content::Operand> ops_;
};

}  // namespace

Type3Scan ScanType3(std::string_view procedure) {
  Type3Walk walk;
  content::Scanner s(procedure);
  // At the operator bound the scan stops and reports what it has found so far.
  for (size_t count = 0; count < kMaxOperators; ++count) {
    auto [op, ops] = s.Next();
    if (op == content::Op::kEOF) break;
    walk.Step(op, ops);
  }
  return walk.Finish();
}

}  // namespace tavry::pdfrender::font
