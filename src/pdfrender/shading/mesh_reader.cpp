#include <algorithm>
#include <cmath>

#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading {

MeshReader::MeshReader(const Shading& s, const geom::Matrix& m)
    : s_(&s),
      m_(&*s.mesh_),
      end_(uint64_t{s.mesh_->data.size()} * 8),
      a_(float(m.a)),
      b_(float(m.b)),
      c_(float(m.c)),
      d_(float(m.d)),
      e_(float(m.e)),
      f_(float(m.f)) {}

bool MeshReader::CanReadColor() const {
  // The same as a whole number of components fitting, without a division per vertex.
  return m_->comp_bits != 0 && Remaining() >= uint64_t(m_->components) * m_->comp_bits;
}

uint32_t MeshReader::BitsNearEnd(uint32_t n) {
  const auto* data = reinterpret_cast<const uint8_t*>(m_->data.data());
  const uint64_t byte = pos_ >> 3;
  const unsigned skip = unsigned(pos_ & 7);
  // Up to 32 bits span at most five bytes; gather them whole, then shift the wanted bits out.
  const uint64_t last = (pos_ + n - 1) >> 3;
  uint64_t acc = 0;
  for (uint64_t i = byte; i <= last; ++i) acc = acc << 8 | data[i];
  const unsigned width = unsigned(last - byte + 1) * 8;
  pos_ += n;
  return static_cast<uint32_t>((acc >> (width - skip - n)) & ((uint64_t{1} << n) - 1));
}

int MeshReader::ReadFlag() { return static_cast<int>(Bits(m_->flag_bits) & 3); }

std::pair<float, float> MeshReader::ReadCoords() {
  const uint32_t u = Bits(m_->coord_bits), v = Bits(m_->coord_bits);
  float x, y;
  if (m_->coord_bits == 32) {
    const double max = m_->coord_max;
    x = float(double(m_->xmin) + (double(m_->xmax) - double(m_->xmin)) * u / max);
    y = float(double(m_->ymin) + (double(m_->ymax) - double(m_->ymin)) * v / max);
  } else {
    const float max = float(m_->coord_max);
    x = float(u) * (m_->xmax - m_->xmin) / max + m_->xmin;
    y = float(v) * (m_->ymax - m_->ymin) / max + m_->ymin;
  }
  return {a_ * x + c_ * y + e_, b_ * x + d_ * y + f_};
}

std::array<float, 3> MeshReader::ReadColor() {
  std::array<float, 8> v{};
  const float max = float(m_->component_max);
  for (size_t i = 0; i < size_t(m_->components); ++i) {
    const uint32_t w = Bits(m_->comp_bits);
    v[i] = m_->cmin[i] + (m_->cmax[i] - m_->cmin[i]) * float(w) / max;
  }
  if (s_->HasFunction()) {
    if (m_->cmin[0] == m_->cmax[0]) return {0, 0, 0};
    return {(v[0] - m_->cmin[0]) / (m_->cmax[0] - m_->cmin[0]) * 255, 0, 0};
  }
  std::array<double, 8> c{};
  std::copy(v.begin(), v.end(), c.begin());
  color::RGB rgb = s_->space_->RGB(std::span<const double>(c.data(), size_t(m_->components)));
  return {float(rgb[0]), float(rgb[1]), float(rgb[2])};
}

void MeshReader::SkipColor() {
  for (int i = 0; i < m_->components; ++i) Bits(m_->comp_bits);
}

std::optional<std::pair<int, Vertex>> MeshReader::ReadVertex() {
  if (!CanReadFlag()) return std::nullopt;
  const int flag = ReadFlag();
  if (!CanReadCoords()) return std::nullopt;
  Vertex v;
  std::tie(v.x, v.y) = ReadCoords();
  if (!CanReadColor()) return std::nullopt;
  auto [r, g, b] = ReadColor();
  v.r = r, v.g = g, v.b = b;
  ByteAlign();
  return std::pair{flag, v};
}

std::vector<Vertex> MeshReader::ReadVertexRow(int n) {
  std::vector<Vertex> row;
  row.reserve(size_t(std::clamp(n, 0, 65536)));
  for (int i = 0; i < n; ++i) {
    if (AtEnd() || !CanReadCoords()) return {};
    Vertex v;
    std::tie(v.x, v.y) = ReadCoords();
    if (!CanReadColor()) return {};
    auto [r, g, b] = ReadColor();
    v.r = r, v.g = g, v.b = b;
    ByteAlign();
    row.push_back(v);
  }
  return row;
}

ColorTable Shading::Steps() const {
  ColorTable table{};
  const MeshData& m = *mesh_;
  for (int i = 0; i < 256; ++i) {
    const float t = float(i) * (m.cmax[0] - m.cmin[0]) * (1.0f / 256) + m.cmin[0];
    color::RGB c = Color(t);
    for (size_t k = 0; k < 3; ++k) {
      const double v = std::round(float(c[k]) * 255.0f);
      table[size_t(i)][k] = static_cast<uint8_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 255.0));
    }
  }
  return table;
}

std::optional<geom::Rect> Shading::Bounds(const geom::Matrix& matrix) const {
  if (!mesh_) return std::nullopt;
  MeshReader r = Reader(matrix);
  std::optional<geom::Rect> box;
  auto add = [&box](float x, float y) {
    if (!box) {
      box = geom::Rect{x, y, x, y};
      return;
    }
    box->x0 = std::min<double>(box->x0, x), box->x1 = std::max<double>(box->x1, x);
    box->y0 = std::min<double>(box->y0, y), box->y1 = std::max<double>(box->y1, y);
  };
  // Positions with their colours skipped, in the layout ReadVertex and ReadVertexRow read.
  auto vertex = [&](bool flagged) {
    if (flagged) {
      if (!r.CanReadFlag()) return false;
      r.ReadFlag();
    } else if (r.AtEnd()) {
      return false;
    }
    if (!r.CanReadCoords()) return false;
    auto [x, y] = r.ReadCoords();
    if (!r.CanReadColor()) return false;
    r.SkipColor();
    r.ByteAlign();
    add(x, y);
    return true;
  };
  if (type_ == 4) {
    for (int i = 0; i < kMaxMeshVertices && !r.AtEnd() && vertex(true); ++i) {
    }
  } else if (type_ == 5) {
    // A row counts only when it is whole.
    for (int i = 0; i < kMaxMeshVertices; ++i) {
      std::optional<geom::Rect> before = box;
      int k = 0;
      while (k < mesh_->row_verts && vertex(false)) ++k;
      if (k < mesh_->row_verts) {
        box = before;
        break;
      }
    }
  } else {
    const int points = type_ == 6 ? 12 : 16;
    for (int i = 0; i < kMaxPatches && !r.AtEnd() && r.CanReadFlag(); ++i) {
      const bool shared = r.ReadFlag() != 0;
      for (int k = 0; k < points - (shared ? 4 : 0) && r.CanReadCoords(); ++k) {
        auto [x, y] = r.ReadCoords();
        add(x, y);
      }
      for (int k = 0; k < (shared ? 2 : 4) && r.CanReadColor(); ++k) r.SkipColor();
    }
  }
  return box;
}

}  // namespace tavry::pdfrender::shading
