// The interpolation follows the ICC 16-bit pipeline's integer conventions exactly, wrapping sums
// included, so that results match other engines bit for bit on the same tables.
#include <cstdint>

#include "pdfrender/color/icc/stage.h"

namespace tavry::pdfrender::icc {
namespace {

uint32_t ToFixed(uint32_t v) { return v + (v + 32767) / 65535; }

struct Axis {
  uint32_t r = 0;     // remainder within the cell
  uint32_t step = 0;  // to the next node, 0 on the last
};

enum class Variant { kWhole, kSlice };

// The order of the three axes by remainder, as indices 0 (x), 1 (y), 2 (z).
std::array<int, 3> Order(Variant v, uint32_t rx, uint32_t ry, uint32_t rz) {
  if (v == Variant::kWhole) {
    if (rx >= ry) {
      if (ry >= rz) return {0, 1, 2};
      if (rz >= rx) return {2, 0, 1};
      return {0, 2, 1};
    }
    if (rx >= rz) return {1, 0, 2};
    if (ry >= rz) return {1, 2, 0};
    return {2, 1, 0};
  }
  if (rx >= ry && ry >= rz) return {0, 1, 2};
  if (rx >= rz && rz >= ry) return {0, 2, 1};
  if (rz >= rx && rx >= ry) return {2, 0, 1};
  if (ry >= rx && rx >= rz) return {1, 0, 2};
  if (ry >= rz && rz >= rx) return {1, 2, 0};
  return {2, 1, 0};
}

// Three inputs with the given domains and strides, from the node `base` of `t`.
void Tetrahedral(const Clut& c, Variant v, const uint16_t* in, const uint32_t* domain,
                 const uint32_t* stride, uint32_t base, uint16_t* out) {
  std::array<Axis, 3> axis;
  uint32_t origin = base;
  for (int i = 0; i < 3; ++i) {
    const uint32_t f = ToFixed(uint32_t{in[i]} * domain[i]);
    origin += (f >> 16) * stride[i];
    axis[i] = {f & 65535, in[i] == 65535 ? 0 : stride[i]};
  }
  const std::array<int, 3> order = Order(v, axis[0].r, axis[1].r, axis[2].r);
  // The walk from the origin to the opposite corner is the same for every output: its three
  // nodes as offsets, and the remainder weighing each step.
  const Axis &a0 = axis[order[0]], &a1 = axis[order[1]], &a2 = axis[order[2]];
  const uint32_t n1 = a0.step, n2 = n1 + a1.step, n3 = n2 + a2.step;
  const uint16_t* t = c.table.data();
  for (int o = 0; o < c.nout; ++o) {
    const uint32_t node = origin + static_cast<uint32_t>(o);
    const int32_t c0 = t[node], c1 = t[node + n1], c2 = t[node + n2], c3 = t[node + n3];
    // wraps, as the pipeline's 32-bit sums do
    const uint32_t s = a0.r * static_cast<uint32_t>(c1 - c0) +
                       a1.r * static_cast<uint32_t>(c2 - c1) +
                       a2.r * static_cast<uint32_t>(c3 - c2);
    int32_t delta = 0;
    if (v == Variant::kWhole) {
      const auto r = static_cast<int32_t>(s + 32769u);
      delta = static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(r >> 16)) >> 16;
    } else {
      const int32_t q = static_cast<int32_t>(s + 32767u) / 65535;
      delta = static_cast<int32_t>(s + static_cast<uint32_t>(q) + 32768u) >> 16;
    }
    out[o] = static_cast<uint16_t>(c0 + delta);
  }
}

}  // namespace

void Clut::Eval16(const uint16_t* in, uint16_t* out) const {
  if (nin == 3) {
    const uint32_t stride[3] = {opta[2], opta[1], opta[0]};
    Tetrahedral(*this, Variant::kWhole, in, domain.data(), stride, 0, out);
    return;
  }
  const uint32_t f = ToFixed(uint32_t{in[0]} * domain[0]);
  const uint32_t k0 = (f >> 16) * opta[3];
  const uint32_t k1 = in[0] == 65535 ? k0 : k0 + opta[3];
  const int64_t rk = f & 65535;
  const uint32_t stride[3] = {opta[2], opta[1], opta[0]};
  std::array<uint16_t, kMaxChannels> t0, t1;
  Tetrahedral(*this, Variant::kSlice, in + 1, domain.data() + 1, stride, k0, t0.data());
  Tetrahedral(*this, Variant::kSlice, in + 1, domain.data() + 1, stride, k1, t1.data());
  for (int o = 0; o < nout; ++o) {
    const int64_t num = (int64_t{t1[o]} - t0[o]) * rk + 32768;
    const int64_t floor_div = num >= 0 ? num / 65536 : -((-num + 65535) / 65536);
    out[o] = static_cast<uint16_t>(t0[o] + floor_div);
  }
}

base::Result<Stage> NewCLUT(int grid, int nin, int nout, std::vector<uint16_t> table) {
  if (nin != 3 && nin != 4) return ErrUnsupportedProfile;
  if (grid < 2 || nout < 1 || nout > kMaxChannels) return ErrInvalidProfile;
  auto c = std::make_shared<Clut>();
  c->nin = nin;
  c->nout = nout;
  uint64_t size = static_cast<uint64_t>(nout);
  c->opta[0] = static_cast<uint32_t>(nout);
  for (int i = 0; i < nin; ++i) {
    c->domain[static_cast<size_t>(i)] = static_cast<uint32_t>(grid - 1);
    size *= static_cast<uint64_t>(grid);
    if (size > kMaxClutEntries) return ErrInvalidProfile;
    if (i + 1 < nin) c->opta[static_cast<size_t>(i) + 1] = static_cast<uint32_t>(size);
  }
  if (table.size() != size) return ErrInvalidProfile;
  c->table = std::move(table);
  Stage s;
  s.kind = StageKind::kLookup;
  s.in = nin;
  s.out = nout;
  s.clut = std::move(c);
  return s;
}

}  // namespace tavry::pdfrender::icc
