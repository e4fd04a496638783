/*
 * Checks DwtDecode on random integer components against a slow reference that follows the
 * definition of the 5-3 transform. Component lays out the resolutions, Reference rebuilds them row
 * by row and column by column through ReferenceLine in 64-bit arithmetic, and the test demands
 * identical samples, rounding included.
 */
#include "pdfrender/jpx/dwt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tavry::pdfrender::jpx {
namespace {

// Rounds up for either sign, as >> rounds down: v = 5, e = 1 gives -(-5 >> 1) = 3.
int64_t CeilDivPow2(int64_t v, uint32_t e) { return -((-v) >> e); }

// A tile component over [x0, x0 + w) × [y0, y0 + h) with `levels` resolutions.
TcdTilecomp Component(int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t levels) {
  TcdTilecomp tc;
  tc.x0 = x0;
  tc.y0 = y0;
  tc.x1 = x0 + w;
  tc.y1 = y0 + h;
  tc.numresolutions = tc.minimum_num_resolutions = levels;
  for (uint32_t r = 0; r < levels; ++r) {
    // The last resolution has e = 0 and so the component's own bounds; x from 3 to 20 at e = 3
    // becomes 1 to 3.
    uint32_t e = levels - 1 - r;
    TcdResolution res;
    res.x0 = static_cast<int32_t>(CeilDivPow2(tc.x0, e));
    res.y0 = static_cast<int32_t>(CeilDivPow2(tc.y0, e));
    res.x1 = static_cast<int32_t>(CeilDivPow2(tc.x1, e));
    res.y1 = static_cast<int32_t>(CeilDivPow2(tc.y1, e));
    tc.resolutions.push_back(res);
  }
  tc.data.resize(size_t(w) * size_t(h));
  return tc;
}

// The 5-3 synthesis of one line straight from its definition: interleave the bands, extend the
// line symmetrically, lift in 64 bits.
void ReferenceLine(std::vector<int64_t>& v, int64_t start) {
  size_t n = v.size();
  size_t cas = static_cast<size_t>(start & 1);
  // A lone sample has no neighbours to mirror. At an odd coordinate it is a high-pass sample and
  // is halved.
  if (n == 1) {
    if (cas == 1) v[0] /= 2;
    return;
  }
  // Low-pass samples sit at even absolute coordinates: five samples hold three of them from an
  // even start, two from an odd one.
  size_t sn = (n + 1 - cas) / 2;
  std::vector<int64_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i < sn ? 2 * i + cas : 2 * (i - sn) + 1 - cas] = v[i];
  auto at = [&](int64_t i) {
    int64_t m = static_cast<int64_t>(n);
    return x[static_cast<size_t>(i < 0 ? -i : i >= m ? 2 * (m - 1) - i : i)];
  };
  // The low-pass positions must be finished first, since the second loop predicts from their
  // restored values.
  for (size_t p = cas; p < n; p += 2) {
    int64_t q = static_cast<int64_t>(p);
    x[p] -= (at(q - 1) + at(q + 1) + 2) >> 2;
  }
  for (size_t p = 1 - cas; p < n; p += 2) {
    int64_t q = static_cast<int64_t>(p);
    x[p] += (at(q - 1) + at(q + 1)) >> 1;
  }
  v = x;
}

std::vector<int32_t> Reference(const TcdTilecomp& tc) {
  size_t stride = size_t(tc.x1 - tc.x0);
  std::vector<int64_t> buf(tc.data.begin(), tc.data.end());
  // Each pass takes the previous resolution, in the top left corner, as its low band. Rows go
  // before columns, because integer rounding makes the order count.
  for (uint32_t j = 1; j < tc.numresolutions; ++j) {
    const TcdResolution& r = tc.resolutions[j];
    size_t w = size_t(r.x1 - r.x0), h = size_t(r.y1 - r.y0);
    for (size_t y = 0; y < h; ++y) {
      std::vector<int64_t> line(buf.begin() + y * stride, buf.begin() + y * stride + w);
      ReferenceLine(line, r.x0);
      std::copy(line.begin(), line.end(), buf.begin() + y * stride);
    }
    for (size_t x = 0; x < w; ++x) {
      std::vector<int64_t> line(h);
      for (size_t y = 0; y < h; ++y) line[y] = buf[y * stride + x];
      ReferenceLine(line, r.y0);
      for (size_t y = 0; y < h; ++y) buf[y * stride + x] = line[y];
    }
  }
  return std::vector<int32_t>(buf.begin(), buf.end());
}

// Both parities of origin, lines of one and two samples, and widths past one batch of columns.
TEST(DwtTest, Reversible53EqualsItsDefinition) {
  struct Case {
    int32_t x0, y0, w, h;
    uint32_t levels;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 2},  {1, 1, 1, 1, 2},   {1, 0, 2, 3, 2},  {0, 1, 3, 2, 2},
      {0, 1, 5, 4, 3},  {3, 5, 17, 33, 4}, {2, 7, 40, 9, 3}, {1, 2, 16, 1, 2},
      {5, 3, 1, 18, 3}, {0, 0, 64, 64, 6}, {7, 1, 33, 2, 2},
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> sample(-(1 << 24), 1 << 24);
  for (const Case& c : cases) {
    TcdTilecomp tc = Component(c.x0, c.y0, c.w, c.h, c.levels);
    for (int32_t& v : tc.data) v = sample(rng);
    // Taken before DwtDecode overwrites tc.data in place.
    std::vector<int32_t> want = Reference(tc);
    ASSERT_TRUE(DwtDecode(tc, c.levels));
    EXPECT_EQ(tc.data, want) << c.x0 << "," << c.y0 << " " << c.w << "×" << c.h << " levels "
                             << c.levels;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
