#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {
namespace {

using shading::Vertex;

// Colour channels r, g, b in the first three places; the fourth is of no account (every pixel's
// fourth byte is written 255 whatever it holds).
struct Rgb {
  alignas(16) float v[4];
};

struct Crossing {
  float x;
  Rgb rgb;
  int vertex = -1;  // the vertex the scan line passes through, or -1 (set for rows through one)
};

// An edge's differences, worked out once a triangle. Each row then evaluates the very
// expressions a crossing has always been computed with, so that no pixel moves; only the
// repeated subtractions leave the row loop.
struct Edge {
  float ax, ay, by;
  float dx, dy;
  Rgb a_rgb, d_rgb;
  float lo, hi;
  int ia, ib;
  bool flat;
};

Edge MakeEdge(const Vertex& a, int ia, const Vertex& b, int ib) {
  Edge e;
  e.ax = a.x, e.ay = a.y, e.by = b.y;
  e.dx = b.x - a.x, e.dy = b.y - a.y;
  e.a_rgb = {{a.r, a.g, a.b, 0}};
  e.d_rgb = {{b.r - a.r, b.g - a.g, b.b - a.b, 0}};
  e.lo = std::min(a.y, b.y), e.hi = std::max(a.y, b.y);
  e.ia = ia, e.ib = ib;
  e.flat = a.y == b.y;
  return e;
}

// Where row y crosses an edge it is known to cross. A table-indexed mesh needs the first
// channel only.
template <bool kTable>
void Cross(const Edge& e, float y, Crossing& out) {
  const float d = y - e.ay;
  const float t = d / e.dy;
  out.x = e.ax + e.dx * d / e.dy;
#if defined(__SSE2__)
  // Each lane is the channel's own a + d * t.
  _mm_store_ps(out.rgb.v, _mm_add_ps(_mm_load_ps(e.a_rgb.v),
                                     _mm_mul_ps(_mm_load_ps(e.d_rgb.v), _mm_set1_ps(t))));
#else
  for (int k = 0; k < (kTable ? 1 : 3); ++k) out.rgb.v[k] = e.a_rgb.v[k] + e.d_rgb.v[k] * t;
#endif
}

// Where row y crosses the edge, if it does.
template <bool kTable>
bool Intersect(const Edge& e, float y, Crossing& out) {
  if (e.flat || !(e.lo <= y && y <= e.hi)) return false;
  Cross<kTable>(e, y, out);
  return true;
}

// The vertex of the edge that row y passes through, or -1.
int VertexAt(const Edge& e, float y) { return y == e.ay ? e.ia : y == e.by ? e.ib : -1; }

// Floor and ceiling of a value held within ±1e9: the truncation is exact there (above 2^23 every
// float is whole), so one comparison corrects it.
int64_t Floor(float v) {
  const auto t = static_cast<int64_t>(v);
  return static_cast<float>(t) > v ? t - 1 : t;
}
int64_t Ceil(float v) {
  const auto t = static_cast<int64_t>(v);
  return static_cast<float>(t) < v ? t + 1 : t;
}

template <bool kTable>
void Span(Painter& p, int y, const Crossing& l, const Crossing& r) {
  if (std::isnan(l.x) || std::isnan(r.x)) return;
  // Both ends are held to ±1e9 before rounding, so that infinite ends convert soundly.
  const int64_t xl = Floor(std::clamp(l.x, -1e9f, 1e9f));
  const int64_t xr = Ceil(std::clamp(r.x, -1e9f, 1e9f));
  const int64_t xs = std::clamp<int64_t>(xl, 0, p.img.width);
  const int64_t xe = std::clamp<int64_t>(xr, 0, p.img.width);
  if (xe <= xs || !p.Spend(xe - xs)) return;
  const float s = static_cast<float>(xr - xl);
  const float skip = static_cast<float>(xs - xl);
  uint8_t* px = p.img.pix + size_t(y) * p.img.stride + 4 * size_t(xs);
  // The hot loop of every triangle mesh: one row pointer, no per-pixel bounds work.
  if constexpr (kTable) {
    const float dr = (r.rgb.v[0] - l.rgb.v[0]) / s;
    float cr = l.rgb.v[0] + dr * skip;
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
    // of the work.
    const __m128 left = _mm_load_ps(l.rgb.v);
    const __m128 step = _mm_div_ps(_mm_sub_ps(_mm_load_ps(r.rgb.v), left), _mm_set1_ps(s));
    __m128 c = _mm_add_ps(left, _mm_mul_ps(step, _mm_set1_ps(skip)));
    const __m128 scale = _mm_set1_ps(255), top = _mm_set1_ps(255);
    // The channel values of one pixel, 0 to 255 in three lanes and 0 in the fourth.
    auto channels = [&](__m128 at) {
      return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(at, scale), _mm_setzero_ps()), top));
    };
    // Four pixels are packed and stored together; the colours still step one pixel at a time.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int64_t x = xs;
    for (; x + 4 <= xe; x += 4, px += 16) {
      const __m128 c0 = _mm_add_ps(c, step), c1 = _mm_add_ps(c0, step);
      const __m128 c2 = _mm_add_ps(c1, step);
      c = _mm_add_ps(c2, step);
      const __m128i lo = _mm_packs_epi32(channels(c0), channels(c1));
      const __m128i hi = _mm_packs_epi32(channels(c2), channels(c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(px),
                       _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    for (; x < xe; ++x, px += 4) {
      c = _mm_add_ps(c, step);
      const __m128i k = channels(c);
      const uint32_t word =
          uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(k, k), k))) | 0xFF000000u;
      std::memcpy(px, &word, 4);
    }
#else
    const float* lc = l.rgb.v;
    const float* rc = r.rgb.v;
    const float dr = (rc[0] - lc[0]) / s, dg = (rc[1] - lc[1]) / s, db = (rc[2] - lc[2]) / s;
    float cr = lc[0] + dr * skip, cg = lc[1] + dg * skip, cb = lc[2] + db * skip;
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

// One row through the triangle: where it crosses the edges, and the span between.
template <bool kTable>
void Row(Painter& p, const Edge (&edges)[3], int64_t y) {
  const float fy = static_cast<float>(y);
  Crossing c[3];
  int n = 0;
  for (const Edge& e : edges) {
    if (Intersect<kTable>(e, fy, c[n])) ++n;
  }
  // A row through the middle vertex crosses both of its edges there: that is one crossing.
  if (n == 3) {
    for (int k = 0; k < 3; ++k) c[k].vertex = VertexAt(edges[k], fy);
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
  if (n != 2) return;
  const bool first_left = c[1].x > c[0].x;
  Span<kTable>(p, int(y), first_left ? c[0] : c[1], first_left ? c[1] : c[0]);
}

// A row strictly between two vertex heights crosses exactly the two edges that span it, and Row
// would take them in index order: such rows skip the tests.
template <bool kTable>
void BandRow(Painter& p, const Edge& first, const Edge& second, int64_t y) {
  const float fy = static_cast<float>(y);
  Crossing c[2];
  Cross<kTable>(first, fy, c[0]);
  Cross<kTable>(second, fy, c[1]);
  const bool first_left = c[1].x > c[0].x;
  Span<kTable>(p, int(y), first_left ? c[0] : c[1], first_left ? c[1] : c[0]);
}

// The index of the edge between vertices i and j (edges run 0-1, 1-2, 2-0).
int EdgeOf(int i, int j) { return i + j == 1 ? 0 : i + j == 3 ? 1 : 2; }

template <bool kTable>
void Rows(Painter& p, const Vertex (&v)[3], int64_t y0, int64_t y1) {
  const Edge edges[3] = {MakeEdge(v[0], 0, v[1], 1), MakeEdge(v[1], 1, v[2], 2),
                         MakeEdge(v[2], 2, v[0], 0)};
  // The vertices from the lowest y up: rows between the first two cross edges (a, b) and (a, c),
  // rows between the last two (b, c) and (a, c).
  int a = 0, b = 1, c = 2;
  if (v[b].y < v[a].y) std::swap(a, b);
  if (v[c].y < v[b].y) std::swap(b, c);
  if (v[b].y < v[a].y) std::swap(a, b);
  const float ya = v[a].y, yb = v[b].y, yc = v[c].y;
  const int ab = EdgeOf(a, b), ac = EdgeOf(a, c), bc = EdgeOf(b, c);
  const Edge &upper0 = edges[std::min(ab, ac)], &upper1 = edges[std::max(ab, ac)];
  const Edge &lower0 = edges[std::min(bc, ac)], &lower1 = edges[std::max(bc, ac)];
  for (int64_t y = y0; y <= y1 && !p.Exhausted(); ++y) {
    const float fy = static_cast<float>(y);
    if (ya < fy && fy < yb) {
      BandRow<kTable>(p, upper0, upper1, y);
    } else if (yb < fy && fy < yc) {
      BandRow<kTable>(p, lower0, lower1, y);
    } else {
      Row<kTable>(p, edges, y);
    }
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
