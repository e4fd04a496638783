#include <cmath>
#include <cstring>
#include <vector>

#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {
namespace {

using shading::Vertex;

struct Crossing {
  float x, r, g, b;
  int vertex;  // the vertex the scan line passes through, or -1
};

// An edge's differences, worked out once a triangle. Each row then evaluates the very
// expressions a crossing has always been computed with, so that no pixel moves; only the
// repeated subtractions leave the row loop.
struct Edge {
  float ax, ay, by, ar, ag, ab;
  float dx, dy, dr, dg, db;
  float lo, hi;
  int ia, ib;
  bool flat;
};

Edge MakeEdge(const Vertex& a, int ia, const Vertex& b, int ib) {
  Edge e;
  e.ax = a.x, e.ay = a.y, e.by = b.y, e.ar = a.r, e.ag = a.g, e.ab = a.b;
  e.dx = b.x - a.x, e.dy = b.y - a.y, e.dr = b.r - a.r, e.dg = b.g - a.g, e.db = b.b - a.b;
  e.lo = std::min(a.y, b.y), e.hi = std::max(a.y, b.y);
  e.ia = ia, e.ib = ib;
  e.flat = a.y == b.y;
  return e;
}

// Where row y crosses the edge, if it does. A table-indexed mesh needs the first channel only.
template <bool kTable>
bool Intersect(const Edge& e, float y, Crossing& out) {
  if (e.flat || !(e.lo <= y && y <= e.hi)) return false;
  const float d = y - e.ay;
  const float t = d / e.dy;
  out.x = e.ax + e.dx * d / e.dy;
  out.r = e.ar + e.dr * t;
  out.g = kTable ? 0 : e.ag + e.dg * t;
  out.b = kTable ? 0 : e.ab + e.db * t;
  out.vertex = y == e.ay ? e.ia : y == e.by ? e.ib : -1;
  return true;
}

template <bool kTable>
void Span(Painter& p, int y, const Crossing& l, const Crossing& r) {
  if (std::isnan(l.x) || std::isnan(r.x)) return;
  // Both ends are held to ±1e9 before rounding, so that infinite ends convert soundly.
  const int64_t xl = static_cast<int64_t>(std::floor(std::clamp(l.x, -1e9f, 1e9f)));
  const int64_t xr = static_cast<int64_t>(std::ceil(std::clamp(r.x, -1e9f, 1e9f)));
  const int64_t xs = std::clamp<int64_t>(xl, 0, p.img.width);
  const int64_t xe = std::clamp<int64_t>(xr, 0, p.img.width);
  if (xe <= xs || !p.Spend(xe - xs)) return;
  const float s = static_cast<float>(xr - xl);
  const float skip = static_cast<float>(xs - xl);
  uint8_t* px = p.img.pix + size_t(y) * p.img.stride + 4 * size_t(xs);
  // The hot loop of every triangle mesh: one row pointer, no per-pixel bounds work.
  if constexpr (kTable) {
    const float dr = (r.r - l.r) / s;
    float cr = l.r + dr * skip;
    const shading::ColorTable& table = *p.table;
    for (int64_t x = xs; x < xe; ++x, px += 4) {
      cr += dr;
      const auto& e = table[size_t(TruncByte(cr))];
      px[0] = e[0], px[1] = e[1], px[2] = e[2], px[3] = 255;
    }
  } else {
#if defined(__SSE2__)
    // The three channels step side by side in one register: each lane does the same float
    // division, additions and clamp as the scalar loop, so the bytes are the same, at a third
    // of the work. The span is at least a pixel wide, so the spare lane stays 0.
    const __m128 left = _mm_setr_ps(l.r, l.g, l.b, 0);
    const __m128 step = _mm_div_ps(_mm_sub_ps(_mm_setr_ps(r.r, r.g, r.b, 0), left), _mm_set1_ps(s));
    __m128 c = _mm_add_ps(left, _mm_mul_ps(step, _mm_set1_ps(skip)));
    const __m128 scale = _mm_set1_ps(255), top = _mm_set1_ps(255);
    const __m128i alpha = _mm_setr_epi32(0, 0, 0, 255);
    for (int64_t x = xs; x < xe; ++x, px += 4) {
      c = _mm_add_ps(c, step);
      const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(c, scale), _mm_setzero_ps()), top);
      const __m128i k = _mm_or_si128(_mm_cvttps_epi32(v), alpha);
      const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(k, k), k)));
      std::memcpy(px, &word, 4);
    }
#else
    const float dr = (r.r - l.r) / s, dg = (r.g - l.g) / s, db = (r.b - l.b) / s;
    float cr = l.r + dr * skip, cg = l.g + dg * skip, cb = l.b + db * skip;
    for (int64_t x = xs; x < xe; ++x, px += 4) {
      cr += dr, cg += dg, cb += db;
      px[0] = uint8_t(TruncByte(255 * cr));
      px[1] = uint8_t(TruncByte(255 * cg));
      px[2] = uint8_t(TruncByte(255 * cb));
      px[3] = 255;
    }
#endif
  }
}

template <bool kTable>
void Rows(Painter& p, const Vertex (&v)[3], int64_t y0, int64_t y1) {
  const Edge edges[3] = {MakeEdge(v[0], 0, v[1], 1), MakeEdge(v[1], 1, v[2], 2),
                         MakeEdge(v[2], 2, v[0], 0)};
  for (int64_t y = y0; y <= y1 && !p.Exhausted(); ++y) {
    const float fy = static_cast<float>(y);
    Crossing c[3];
    int n = 0;
    for (const Edge& e : edges) {
      if (Intersect<kTable>(e, fy, c[n])) ++n;
    }
    // A row through the middle vertex crosses both of its edges there: that is one crossing.
    if (n == 3) {
      for (int i = 0; i < 3 && n == 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
          if (c[i].vertex >= 0 && c[i].vertex == c[j].vertex) {
            c[j] = c[2];
            n = 2;
            break;
          }
        }
      }
    }
    if (n != 2) continue;
    const bool first_left = c[1].x > c[0].x;
    Span<kTable>(p, int(y), first_left ? c[0] : c[1], first_left ? c[1] : c[0]);
  }
}

}  // namespace

void Gouraud(Painter& p, const Vertex (&v)[3]) {
  const float ymin = std::min({v[0].y, v[1].y, v[2].y});
  const float ymax = std::max({v[0].y, v[1].y, v[2].y});
  if (std::isnan(v[0].y) || std::isnan(v[1].y) || std::isnan(v[2].y) || ymin == ymax) return;
  const int64_t y0 = static_cast<int64_t>(std::floor(std::clamp(double(ymin), 0.0, 1e9)));
  const int64_t y1 = std::min<int64_t>(
      static_cast<int64_t>(std::ceil(std::clamp(double(ymax), -1.0, 1e9))), p.img.height - 1);
  if (p.table) {
    Rows<true>(p, v, y0, y1);
  } else {
    Rows<false>(p, v, y0, y1);
  }
}

void FreeForm(Painter& p, shading::MeshReader& r) {
  Vertex a, b, c;
  for (int i = 0; i < shading::kMaxMeshVertices && !r.AtEnd() && !p.Exhausted(); ++i) {
    if (p.Cancelled(kTrianglesPerPoll)) return;
    auto first = r.ReadVertex();
    if (!first) return;
    auto [flag, v] = *first;
    if (flag == 0) {
      a = v;
      auto second = r.ReadVertex();
      if (!second) return;
      auto third = r.ReadVertex();
      if (!third) return;
      b = second->second, c = third->second;
    } else if (flag == 1) {
      a = b, b = c, c = v;
    } else {
      b = c, c = v;
    }
    const Vertex tri[3] = {a, b, c};
    Gouraud(p, tri);
  }
}

void Lattice(Painter& p, shading::MeshReader& r, int per_row) {
  std::vector<Vertex> prev = r.ReadVertexRow(per_row);
  if (prev.empty()) return;
  for (int64_t counter = 0; counter < shading::kMaxMeshVertices && !p.Exhausted();
       counter += 2 * int64_t{per_row}) {
    std::vector<Vertex> cur = r.ReadVertexRow(per_row);
    if (cur.empty()) return;
    for (size_t i = 1; i < size_t(per_row); ++i) {
      if (p.Cancelled(kTrianglesPerPoll / 2)) return;
      const Vertex t1[3] = {prev[i], cur[i - 1], prev[i - 1]};
      Gouraud(p, t1);
      const Vertex t2[3] = {prev[i], cur[i - 1], cur[i]};
      Gouraud(p, t2);
    }
    prev = std::move(cur);
  }
}

}  // namespace tavry::pdfrender::raster
