#include <algorithm>
#include <cmath>
#include <cstring>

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
      f_(float(m.f)),
      vertex_bits_(2 * uint64_t{m_->coord_bits} + uint64_t(m_->components) * m_->comp_bits),
      paint_(s.HasFunction()                              ? Paint::kIndex
             : s.space_->family() == color::Family::kGray ? Paint::kGray
             : s.space_->family() == color::Family::kRGB  ? Paint::kRGB
                                                          : Paint::kSpace) {}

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

inline std::pair<float, float> MeshReader::Map(uint32_t u, uint32_t v) const {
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

std::pair<float, float> MeshReader::ReadCoords() {
  const uint32_t u = Bits(m_->coord_bits), v = Bits(m_->coord_bits);
  return Map(u, v);
}

namespace {

// What the device spaces' conversion does to a component, in single precision: clamping to
// 0..1 commutes with the widening and narrowing around it.
float Clamp01(float v) { return !(v > 0) ? 0.0f : v > 1 ? 1.0f : v; }

}  // namespace

std::array<float, 3> MeshReader::ToColor(const std::array<float, 8>& v) const {
  switch (paint_) {
    case Paint::kIndex:
      if (m_->cmin[0] == m_->cmax[0]) return {0, 0, 0};
      return {(v[0] - m_->cmin[0]) / (m_->cmax[0] - m_->cmin[0]) * 255, 0, 0};
    // Most meshes are in a device space: they skip the conversion's call and its doubles.
    case Paint::kGray: {
      const float g = Clamp01(v[0]);
      return {g, g, g};
    }
    case Paint::kRGB:
      return {Clamp01(v[0]), Clamp01(v[1]), Clamp01(v[2])};
    case Paint::kSpace:
      break;
  }
  std::array<double, 8> c{};
  std::copy(v.begin(), v.end(), c.begin());
  color::RGB rgb = s_->space_->RGB(std::span<const double>(c.data(), size_t(m_->components)));
  return {float(rgb[0]), float(rgb[1]), float(rgb[2])};
}

std::array<float, 3> MeshReader::ReadColor() {
  std::array<float, 8> v{};
  for (size_t i = 0; i < size_t(m_->components); ++i) v[i] = Component(i, Bits(m_->comp_bits));
  return ToColor(v);
}

void MeshReader::SkipColor() {
  for (int i = 0; i < m_->components; ++i) Bits(m_->comp_bits);
}

namespace {

// Fields read one after another from a position held in a register, where eight bytes can be
// read at the byte of every field.
struct Fields {
  const char* data;
  uint64_t pos;

  // The next n bits, 1 to 32: after at most 7 skipped they lie within the eight bytes read.
  uint32_t operator()(uint32_t n) {
    uint64_t word;
    std::memcpy(&word, data + (pos >> 3), 8);
    word = __builtin_bswap64(word);
    const unsigned skip = unsigned(pos & 7);
    pos += n;
    return static_cast<uint32_t>((word << skip) >> (64 - n));
  }
};

}  // namespace

Vertex MeshReader::VertexAhead() {
  Fields next{m_->data.data(), pos_};
  Vertex out;
  const uint32_t coord_bits = m_->coord_bits, comp_bits = m_->comp_bits;
  const uint32_t u = next(coord_bits), w = next(coord_bits);
  std::tie(out.x, out.y) = Map(u, w);
  if (paint_ == Paint::kRGB) {
    // The most common mesh, unrolled: three components clamped as the device space does.
    const uint32_t r = next(comp_bits), g = next(comp_bits), b = next(comp_bits);
    out.r = Clamp01(Component(0, r)), out.g = Clamp01(Component(1, g));
    out.b = Clamp01(Component(2, b));
  } else {
    std::array<float, 8> v{};
    for (size_t i = 0; i < size_t(m_->components); ++i) v[i] = Component(i, next(comp_bits));
    const auto [r, g, b] = ToColor(v);
    out.r = r, out.g = g, out.b = b;
  }
  pos_ = next.pos;
  ByteAlign();
  return out;
}

std::optional<std::pair<int, Vertex>> MeshReader::ReadVertex() {
  // Away from the end the vertex is read whole without a check per field; near it, field by
  // field, so that an incomplete vertex stops where the reading has always stopped.
  const uint32_t fb = m_->flag_bits;
  if (fb - 1 < 32 && Ahead(fb + vertex_bits_)) {
    Fields next{m_->data.data(), pos_};
    const int flag = static_cast<int>(next(fb) & 3);
    pos_ = next.pos;
    return std::pair{flag, VertexAhead()};
  }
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
    if (Ahead(vertex_bits_)) {
      row.push_back(VertexAhead());
      continue;
    }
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
