#include <cmath>
#include <vector>

#include "pdfrender/raster/painter.h"

namespace tavry::pdfrender::raster {
namespace {

using shading::Vertex;

struct Crossing {
  float x, r, g, b;
  int vertex;  // the vertex the scan line passes through, or -1
};

// Where row y crosses the edge a → b (a's index ia, b's ib), if it does.
bool Intersect(const Vertex& a, int ia, const Vertex& b, int ib, float y, Crossing& out) {
  if (a.y == b.y) return false;
  if (!(std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y))) return false;
  const float t = (y - a.y) / (b.y - a.y);
  out.x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
  out.r = a.r + (b.r - a.r) * t;
  out.g = a.g + (b.g - a.g) * t;
  out.b = a.b + (b.b - a.b) * t;
  out.vertex = y == a.y ? ia : y == b.y ? ib : -1;
  return true;
}

void Span(Painter& p, int y, const Crossing& l, const Crossing& r) {
  if (std::isnan(l.x) || std::isnan(r.x)) return;
  // Both ends are held to ±1e9 before rounding, so that infinite ends convert soundly.
  const int64_t xl = static_cast<int64_t>(std::floor(std::clamp(l.x, -1e9f, 1e9f)));
  const int64_t xr = static_cast<int64_t>(std::ceil(std::clamp(r.x, -1e9f, 1e9f)));
  const float s = static_cast<float>(xr - xl);
  const float dr = (r.r - l.r) / s, dg = (r.g - l.g) / s, db = (r.b - l.b) / s;
  const int64_t xs = std::clamp<int64_t>(xl, 0, p.img.width);
  const int64_t xe = std::clamp<int64_t>(xr, 0, p.img.width);
  if (xe <= xs || !p.Spend(xe - xs)) return;
  const float skip = static_cast<float>(xs - xl);
  float cr = l.r + dr * skip, cg = l.g + dg * skip, cb = l.b + db * skip;
  uint8_t* px = p.img.pix + size_t(y) * p.img.stride + 4 * size_t(xs);
  // The hot loop of every triangle mesh: one row pointer, no per-pixel bounds work.
  if (p.table) {
    const shading::ColorTable& table = *p.table;
    for (int64_t x = xs; x < xe; ++x, px += 4) {
      cr += dr;
      const auto& e = table[size_t(TruncByte(cr))];
      px[0] = e[0], px[1] = e[1], px[2] = e[2], px[3] = 255;
    }
    return;
  }
  for (int64_t x = xs; x < xe; ++x, px += 4) {
    cr += dr, cg += dg, cb += db;
    px[0] = uint8_t(TruncByte(255 * cr));
    px[1] = uint8_t(TruncByte(255 * cg));
    px[2] = uint8_t(TruncByte(255 * cb));
    px[3] = 255;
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
  for (int64_t y = y0; y <= y1 && !p.Exhausted(); ++y) {
    const float fy = static_cast<float>(y);
    Crossing c[3];
    int n = 0;
    for (int e = 0; e < 3; ++e) {
      if (Intersect(v[e], e, v[(e + 1) % 3], (e + 1) % 3, fy, c[n])) ++n;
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
    Span(p, int(y), first_left ? c[0] : c[1], first_left ? c[1] : c[0]);
  }
}

void FreeForm(Painter& p, shading::MeshReader& r) {
  Vertex a, b, c;
  for (int i = 0; i < shading::kMaxMeshVertices && !r.AtEnd() && !p.Exhausted(); ++i) {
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
      const Vertex t1[3] = {prev[i], cur[i - 1], prev[i - 1]};
      Gouraud(p, t1);
      const Vertex t2[3] = {prev[i], cur[i - 1], cur[i]};
      Gouraud(p, t2);
    }
    prev = std::move(cur);
  }
}

}  // namespace tavry::pdfrender::raster
