/*
 * Checks a mesh shading's keys and fills a MeshData, which moves into the Shading only after every
 * check has passed. The space and functions must already be in s, since they fix how many numbers
 * a vertex colour takes. The vertices stay packed here; MeshReader unpacks them later.
 */
#include <algorithm>

#include "pdfrender/shading/loader.h"

namespace tavry::pdfrender::shading {
namespace {

bool OneOf(uint32_t v, std::initializer_list<uint32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// A width of 32 needs its own case because shifting a 32-bit value by 32 is undefined; 12 bits
// give 4095.
uint32_t MaxOf(uint32_t bits) { return bits >= 32 ? 0xffffffffu : (uint32_t{1} << bits) - 1; }

}  // namespace

base::Result<void> Loader::LoadMesh(Shading& s, const obj::Object& o) const {
  auto [stream, is_stream] = o.Stream();
  if (!is_stream) return ErrInvalidShading;
  const int n = s.space_->N();
  if (s.HasFunction()) {
    if (s.space_->family() == color::Family::kIndexed) return ErrInvalidShading;
    // Either one function with n outputs, or n functions with one output each.
    if (!s.ValidFunctions(1, n) && !s.ValidFunctions(size_t(n), 1)) return ErrInvalidShading;
    s.outputs_ = OutputSum(s);
  }
  // Only the kept prefix is decoded: what lies past it would be dropped anyway.
  filter::Decoded decoded = file_.DecodePrefix(*stream, int64_t{kMaxMeshData});
  // A stream that breaks off partway still serves with the bytes decoded before the error.
  if (decoded.error && decoded.bytes.empty()) return ErrInvalidShading;
  MeshData m;
  m.data = std::move(decoded.bytes);
  if (m.data.size() > kMaxMeshData) m.data.resize(kMaxMeshData);
  auto bits = [&](std::string_view key) {
    return static_cast<uint32_t>(static_cast<uint64_t>(Integer(dict_.Get(key))));
  };
  m.coord_bits = bits("BitsPerCoordinate");
  m.comp_bits = bits("BitsPerComponent");
  m.flag_bits = bits("BitsPerFlag");
  if (!OneOf(m.coord_bits, {1, 2, 4, 8, 12, 16, 24, 32})) return ErrInvalidShading;
  if (!OneOf(m.comp_bits, {1, 2, 4, 8, 12, 16})) return ErrInvalidShading;
  if (s.type_ != 5 && !OneOf(m.flag_bits, {2, 4, 8})) return ErrInvalidShading;
  // cmin and cmax hold eight entries, so this bound must precede the loop that fills them.
  if (n > 8) return ErrInvalidShading;
  m.components = s.HasFunction() ? 1 : n;
  auto [decode, is_array] = Get("Decode").Array();
  // Four numbers for the coordinates and two per component: 10 for plain RGB, 6 with a function.
  if (!is_array || decode.size() != 4 + 2 * size_t(m.components)) return ErrInvalidShading;
  m.xmin = float(Number(decode[0]));
  m.xmax = float(Number(decode[1]));
  m.ymin = float(Number(decode[2]));
  m.ymax = float(Number(decode[3]));
  for (size_t i = 0; i < size_t(m.components); ++i) {
    m.cmin[i] = float(Number(decode[4 + 2 * i]));
    m.cmax[i] = float(Number(decode[5 + 2 * i]));
  }
  m.coord_max = MaxOf(m.coord_bits);
  m.component_max = MaxOf(m.comp_bits);
  if (s.type_ == 5) {
    int64_t per_row = Integer(dict_.Get("VerticesPerRow"));
    if (per_row < 2) return ErrInvalidShading;
    m.row_verts = static_cast<int>(std::min<int64_t>(per_row, kMaxRowVertices));
  }
  s.mesh_ = std::move(m);
  LoadBoxAndBackground(s);
  return {};
}

}  // namespace tavry::pdfrender::shading
