/*
 * Decodes 'glyf' outlines into a path, a raw point list or a bounding box. Outline, RawOutline and
 * ControlBox each set one target in a Walk and start WalkGlyph with the matrix from Origin.
 * WalkGlyph sends a simple glyph to Simple and a composite to EachComponent, which calls it again
 * with a combined matrix. The Walk is shared through the whole recursion, so its limits count all
 * components together. Broken data ends the part being read and keeps what was already collected.
 */
#include <algorithm>

#include "pdfrender/font/truetype/truetype.h"

namespace tavry::pdfrender::font::truetype {
namespace {

// The depth limit alone is not enough: with 256 components per glyph, a few levels of nesting
// could already ask for millions of visits.
constexpr int kVisitBudget = 4096;
constexpr int kMaxDepth = 8;
constexpr size_t kMaxPoints = 32768;
constexpr int kMaxComponents = 256;

geom::Point Mid(geom::Point a, geom::Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// One contour's points, already transformed, into quadratic segments.
template <typename OnMarks>
void EmitPoints(std::span<const geom::Point> p, const OnMarks& on, size_t on_first,
                geom::Path& path) {
  size_t n = p.size();
  if (n == 0) return;
  // A contour whose points all coincide draws nothing. Leaving here also guarantees at least two
  // points below, so p[1] exists.
  if (std::all_of(p.begin(), p.end(), [&](geom::Point q) { return q == p[0]; })) return;
  // `on` holds the flags of the whole glyph while `p` is a single contour, hence the shift by
  // on_first.
  auto on_curve = [&](size_t i) { return (on[on_first + i] & 1) != 0; };
  size_t j = 0;
  while (j < n && !on_curve(j)) ++j;
  std::optional<geom::Point> pending;
  // No point lies on the curve, so the path starts at the midpoint of the first two. With four
  // points the loop draws around p1, p2 and p3, and the last segment around p0 returns to the
  // start.
  if (j == n) {
    geom::Point start = Mid(p[0], p[1]);
    path.MoveTo(start);
    for (size_t k = 1; k <= n; ++k) {
      geom::Point q = p[k % n];
      if (pending) path.QuadTo(*pending, Mid(*pending, q));
      pending = q;
    }
    path.QuadTo(*pending, start);
    path.Close();
    return;
  }
  path.MoveTo(p[j]);
  for (size_t k = 1; k <= n; ++k) {
    size_t i = (j + k) % n;
    geom::Point q = p[i];
    if (!on_curve(i)) {
      // Two control points in a row imply a curve point halfway: (0, 10) and (10, 10) meet at (5,
      // 10).
      if (pending) path.QuadTo(*pending, Mid(*pending, q));
      pending = q;
    } else if (pending) {
      path.QuadTo(*pending, q);
      pending.reset();
    } else if (k != n) {
      // At k == n the walk is back at its first point, and Close draws that last straight side.
      path.LineTo(q);
    }
  }
  if (pending) path.QuadTo(*pending, p[j]);
  path.Close();
}

template <typename T>
void Grow(std::vector<T>& v, size_t more) {
  // Reserving just what is needed would reallocate for each component of a composite. At size 90
  // and capacity 100, a request for 20 more reserves 200, not 110.
  if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

// pts and flags run in parallel over all contours of a glyph; ends holds the index of the last
// point of each contour, inclusive.
struct Decoded {
  std::vector<geom::Point> pts;
  std::vector<uint8_t> flags;  // bit 0: on the curve
  std::vector<int> ends;
};

// Reads a run of coordinates into `axis` of each point: `short_bit` picks one unsigned byte,
// `same_bit` its sign or, for long values, "no change".
bool ReadCoordinates(const Bytes& d, uint64_t& pos, Decoded& out, uint8_t short_bit,
                     uint8_t same_bit, double geom::Point::*axis) {
  // Coordinates are stored as differences, so the running value carries from point to point. A
  // short byte 5 adds 5 when same_bit is set and subtracts 5 when it is clear; a long value with
  // same_bit set repeats the previous coordinate.
  int32_t value = 0;
  for (size_t i = 0; i < out.flags.size(); ++i) {
    uint8_t f = out.flags[i];
    if (f & short_bit) {
      if (!d.Has(pos, 1)) return false;
      int32_t delta = static_cast<int32_t>(d.U8(pos++));
      value += (f & same_bit) ? delta : -delta;
    } else if (!(f & same_bit)) {
      value += d.I16(pos);
      pos += 2;
    }
    out.pts[i].*axis = value;
  }
  return true;
}

// Decodes into `out`, whose buffers are reused from glyph to glyph.
bool DecodeSimple(const Bytes& d, int contours, Decoded& out) {
  if (contours <= 0) return false;
  out.ends.clear();
  out.flags.clear();
  out.ends.reserve(static_cast<size_t>(contours));
  for (int i = 0; i < contours; ++i) {
    out.ends.push_back(static_cast<int>(d.U16(10 + 2 * static_cast<uint64_t>(i))));
  }
  if (out.ends.back() > 65534) return false;
  // The last contour's end fixes the number of points: ends of 3 and 7 mean 8. Whether the ends
  // ascend is checked later, where the contours are cut out.
  size_t count = static_cast<size_t>(out.ends.back()) + 1;
  uint64_t pos = 10 + 2 * static_cast<uint64_t>(contours);
  // Skips the instructions, a two-byte length followed by that many bytes.
  pos += 2 + d.U16(pos);
  out.flags.reserve(count);
  while (out.flags.size() < count) {
    if (!d.Has(pos, 1)) return false;
    uint8_t f = static_cast<uint8_t>(d.U8(pos++));
    out.flags.push_back(f);
    if (f & 8) {
      if (!d.Has(pos, 1)) return false;
      // Clipping the repeat keeps flags at exactly `count` entries, which the parallel pts array
      // relies on.
      size_t repeat = std::min<size_t>(d.U8(pos++), count - out.flags.size());
      out.flags.insert(out.flags.end(), repeat, f);
    }
  }
  // Must come before the coordinates are read, since ReadCoordinates writes to existing points by
  // index.
  out.pts.resize(count);
  if (!ReadCoordinates(d, pos, out, 2, 16, &geom::Point::x) ||
      !ReadCoordinates(d, pos, out, 4, 32, &geom::Point::y)) {
    return false;
  }
  return true;
}

}  // namespace

// What one outline call collects: a path, a raw outline, or only a box.
struct Font::Walk {
  geom::Path* path = nullptr;
  Raw* raw = nullptr;
  std::optional<geom::Rect>* box = nullptr;
  size_t box_points = 0;
  int budget = kVisitBudget;

  size_t Points() const {
    if (path != nullptr) return path->pts.size();
    if (raw != nullptr) return raw->pts.size();
    return box_points;
  }
};

// Neighbouring 'loca' entries give the start and end of a glyph. Short entries store half the
// offset, so 50 means byte 100. Equal entries mean a glyph with no outline, such as a space;
// these, reversed ones and ranges past the table give empty data.
Bytes Font::GlyphData(int glyph) const {
  if (glyph < 0 || glyph >= num_glyphs || glyf_.empty()) return {};
  uint64_t g = static_cast<uint64_t>(glyph);
  uint64_t start, end;
  if (long_loca_) {
    start = loca_.U32(4 * g);
    end = loca_.U32(4 * g + 4);
  } else {
    start = 2 * static_cast<uint64_t>(loca_.U16(2 * g));
    end = 2 * static_cast<uint64_t>(loca_.U16(2 * g + 2));
  }
  if (start >= end || end > glyf_.size()) return {};
  return glyf_.Sub(start, end - start);
}

// The shift that puts the outline's stored left edge on its left side bearing: a bearing of 50 and
// an x_min of 20 move it by 30. It is applied once, for the requested glyph, and components
// inherit it through the matrix.
geom::Matrix Font::Origin(int glyph) const {
  Bytes d = GlyphData(glyph);
  if (d.size() >= 10) {
    int lsb = LeftBearing(glyph), x_min = d.I16(2);
    if (lsb != x_min) return geom::Translate(lsb - x_min, 0);
  }
  return {1, 0, 0, 1, 0, 0};
}

void Font::WalkGlyph(Walk& walk, int glyph, int depth, const geom::Matrix& m) const {
  // The limits are tested on entry, so the glyph that crosses the point limit is still added in
  // full. The depth test also ends a composite that contains itself.
  if (depth > kMaxDepth || walk.Points() >= kMaxPoints || walk.budget <= 0) return;
  --walk.budget;
  Bytes d = GlyphData(glyph);
  if (d.size() < 10) return;
  int contours = d.I16(0);
  if (contours < 0) {
    EachComponent(walk, d, depth, m);
  } else if (contours > 0) {
    Simple(walk, d, contours, m);
  }
}

void Font::Simple(Walk& walk, Bytes data, int contours, const geom::Matrix& m) const {
  // One scratch per thread: a simple glyph never recurses, and fonts are drawn from many threads.
  thread_local Decoded scratch;
  Decoded* dec = &scratch;
  if (!DecodeSimple(data, contours, scratch)) return;
  for (geom::Point& p : dec->pts) p = geom::Apply(m, p);
  if (walk.box != nullptr) {
    // Control points off the curve count too, so the box encloses the outline but may be larger
    // than it.
    for (geom::Point p : dec->pts) {
      std::optional<geom::Rect>& b = *walk.box;
      if (!b) {
        b = geom::Rect{p.x, p.y, p.x, p.y};
      } else {
        b = geom::Rect{std::min(b->x0, p.x), std::min(b->y0, p.y), std::max(b->x1, p.x),
                       std::max(b->y1, p.y)};
      }
    }
    walk.box_points += dec->pts.size();
    return;
  }
  if (walk.path != nullptr) {
    // At most a cubic (three points) per point and a move and close per contour: one allocation
    // for a simple glyph, still doubling across a composite's components.
    Grow(walk.path->pts, 3 * dec->pts.size() + dec->ends.size());
    Grow(walk.path->verbs, dec->pts.size() + 2 * dec->ends.size());
  }
  size_t s = 0;
  for (int end_value : dec->ends) {
    size_t end = static_cast<size_t>(end_value);
    // Ends that run backwards or past the points stop the glyph here; contours already added stay.
    if (end < s || end >= dec->pts.size()) return;
    std::span<const geom::Point> contour(dec->pts.data() + s, end - s + 1);
    if (walk.path != nullptr) {
      EmitPoints(contour, dec->flags, s, *walk.path);
    } else {
      walk.raw->pts.insert(walk.raw->pts.end(), contour.begin(), contour.end());
      for (size_t i = s; i <= end; ++i) walk.raw->on.push_back(dec->flags[i] & 1);
      // Ends refer to the whole collected outline, so they are taken from its size and not from
      // this component's own numbering.
      walk.raw->ends.push_back(static_cast<int>(walk.raw->pts.size()) - 1);
    }
    s = end + 1;
  }
}

void Font::EachComponent(Walk& walk, Bytes d, int depth, const geom::Matrix& m) const {
  uint64_t pos = 10;
  // The loop normally ends at the record without the more-components flag 0x20; the count bounds a
  // chain that keeps setting it.
  for (int record = 0; record < kMaxComponents; ++record) {
    if (!d.Has(pos, 4)) return;
    uint32_t flags = d.U16(pos), glyph = d.U16(pos + 2);
    pos += 4;
    double dx, dy;
    if (flags & 1) {
      dx = d.I16(pos);
      dy = d.I16(pos + 2);
      pos += 4;
    } else {
      if (!d.Has(pos, 2)) return;
      // Short offsets are signed bytes: 0xFF moves the component by -1, not 255.
      dx = static_cast<int8_t>(d.U8(pos));
      dy = static_cast<int8_t>(d.U8(pos + 1));
      pos += 2;
    }
    if (!(flags & 2)) dx = dy = 0;  // point matching is not performed
    // Fixed point with 14 fraction bits: 0x4000 is 1.0 and 0xC000 is -1.0.
    auto f2dot14 = [&](uint64_t at) { return d.I16(at) / 16384.0; };
    geom::Matrix c{1, 0, 0, 1, 0, 0};
    if (flags & 8) {
      c.a = c.d = f2dot14(pos);
      pos += 2;
    } else if (flags & 0x40) {
      c.a = f2dot14(pos);
      c.d = f2dot14(pos + 2);
      pos += 4;
    } else if (flags & 0x80) {
      c.a = f2dot14(pos);
      c.b = f2dot14(pos + 2);
      c.c = f2dot14(pos + 4);
      c.d = f2dot14(pos + 6);
      pos += 8;
    }
    // With 0x800 set and 0x1000 clear, the offset passes through the component's own scale: a
    // scale of 0.5 turns a dx of 100 into 50. Otherwise it is used as stored.
    if ((flags & 0x800) && !(flags & 0x1000)) {
      c.e = c.a * dx + c.c * dy;
      c.f = c.b * dx + c.d * dy;
    } else {
      c.e = dx;
      c.f = dy;
    }
    WalkGlyph(walk, static_cast<int>(glyph), depth + 1, geom::Mul(c, m));
    if (!(flags & 0x20)) return;
  }
}

geom::Path Font::Outline(int glyph) const {
  geom::Path path;
  Walk walk;
  walk.path = &path;
  WalkGlyph(walk, glyph, 0, Origin(glyph));
  return path;
}

// Stays empty when no point was decoded, which tells a blank glyph from one with a box of zero
// size.
std::optional<geom::Rect> Font::ControlBox(int glyph) const {
  std::optional<geom::Rect> box;
  Walk walk;
  walk.box = &box;
  WalkGlyph(walk, glyph, 0, Origin(glyph));
  return box;
}

Raw Font::RawOutline(int glyph) const {
  Raw raw;
  Walk walk;
  walk.raw = &raw;
  WalkGlyph(walk, glyph, 0, Origin(glyph));
  return raw;
}

geom::Path Raw::ToPath() const {
  geom::Path path;
  size_t s = 0;
  for (int end_value : ends) {
    size_t end = static_cast<size_t>(end_value);
    // `on` must match `pts` in length because EmitPoints indexes it without a check. A bad end
    // stops the loop and keeps the contours before it.
    if (end < s || end >= pts.size() || on.size() != pts.size()) break;
    EmitPoints(std::span<const geom::Point>(pts.data() + s, end - s + 1), on, s, path);
    s = end + 1;
  }
  return path;
}

}  // namespace tavry::pdfrender::font::truetype
