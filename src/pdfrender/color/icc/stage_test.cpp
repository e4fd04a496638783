/*
 * Checks lookup-table interpolation and the LUT tag reader against tables sampled from a linear
 * function, whose value between nodes can be computed without the interpolator. LinearTable
 * supplies the node values, Mft2 wraps them into tags, and the stages that ReadLut returns are
 * counted and run in order. The refusal tests feed wrong channel counts, grids, entry counts and
 * lengths, and check which error comes back.
 */
#include "pdfrender/color/icc/stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdfrender/color/icc/profile_test_util.h"

namespace tavry::pdfrender::icc {
namespace {

using testing::Be32;
using testing::kIdentity;
using testing::Mft2;

// The weight i + o + 1 differs between inputs and between outputs, so mixing up axes or outputs
// changes the value. `max` is the sum at the top corner, which therefore maps to 65535: for three
// inputs and o = 0 it is (grid - 1) * (1 + 2 + 3).
double Linear(const std::vector<int>& g, int grid, int o) {
  double sum = 0, max = 0;
  for (size_t i = 0; i < g.size(); ++i) {
    sum += g[i] * (i + o + 1.0);
    max += (grid - 1) * (i + o + 1.0);
  }
  return sum / max * 65535;
}

// A table whose node values are a linear function of the node's coordinates, so interpolation
// must reproduce that function: output o at grid coordinates g is (sum of g_i (i + o + 1)) scaled
// to fit 16 bits.
std::vector<uint16_t> LinearTable(int grid, int nin, int nout) {
  std::vector<uint16_t> t;
  const int nodes = static_cast<int>(std::pow(grid, nin));
  for (int node = 0; node < nodes; ++node) {
    std::vector<int> g(static_cast<size_t>(nin));
    // Splits the node number into base-grid digits, the last input being the lowest digit, so the
    // first input varies slowest as Clut requires. For grid 2 and nin 3, node 6 becomes (1, 1, 0).
    for (int i = nin - 1, rest = node; i >= 0; --i, rest /= grid)
      g[static_cast<size_t>(i)] = rest % grid;
    for (int o = 0; o < nout; ++o)
      t.push_back(static_cast<uint16_t>(std::lround(Linear(g, grid, o))));
  }
  return t;
}

TEST(ClutTest, InterpolatesLinearTablesAndHitsTheLastNode) {
  for (int nin : {3, 4}) {
    const int grid = nin == 3 ? 17 : 9, nout = 3;
    std::vector<uint16_t> table = LinearTable(grid, nin, nout);
    if (nin == 3) {
      // 17^3 nodes of 3 outputs.
      EXPECT_EQ(table.size(), 14739u);
    }
    base::Result<Stage> s = NewCLUT(grid, nin, nout, table);
    ASSERT_TRUE(s.ok());
    const Clut& c = *s->clut;
    uint16_t out[3];
    // Full-scale input lies on the last node, which has no neighbour above it, and must return
    // that node's values exactly.
    const uint16_t top[4] = {65535, 65535, 65535, 65535};
    c.Eval16(top, out);
    for (int o = 0; o < nout; ++o)
      EXPECT_EQ(out[o], table[table.size() - 3 + static_cast<size_t>(o)]);
    for (uint16_t a : {0, 1000, 30000, 40961, 65534}) {
      for (uint16_t b : {0, 20000, 65535}) {
        // The third input falls as the first rises, so the order of the inputs changes between
        // cases; tetrahedral interpolation depends on the order of the fractions within a cell.
        // With three inputs the fourth value goes unused.
        const uint16_t in[4] = {a, b, static_cast<uint16_t>(65535 - a),
                                static_cast<uint16_t>(a / 2)};
        c.Eval16(in, out);
        for (int o = 0; o < nout; ++o) {
          double sum = 0, max = 0;
          for (int i = 0; i < nin; ++i) {
            sum += in[i] / 65535.0 * (i + o + 1.0);
            max += i + o + 1.0;
          }
          // The two units of slack cover the rounding of the node values and the fixed-point
          // arithmetic.
          EXPECT_NEAR(out[o], sum / max * 65535, 2.0) << nin << " " << a << " " << b << " " << o;
        }
      }
    }
  }
}

TEST(ClutTest, Refusals) {
  EXPECT_TRUE(base::Is(NewCLUT(2, 2, 3, std::vector<uint16_t>(12)).error(), ErrUnsupportedProfile));
  EXPECT_TRUE(base::Is(NewCLUT(2, 3, 3, std::vector<uint16_t>(23)).error(), ErrInvalidProfile));
}

TEST(LutTest, ReadsStages) {
  const std::vector<uint16_t> clut = LinearTable(2, 3, 3);
  // An identity matrix and zero entry counts add no stages, which leaves the lookup table alone.
  base::Result<Lut> bare = ReadLut(Mft2(3, 3, 2, kIdentity, 0, 0, clut));
  ASSERT_TRUE(bare.ok()) << bare.error().Text();
  EXPECT_TRUE(bare->is16);
  ASSERT_EQ(bare->stages.size(), 1u);
  EXPECT_EQ(bare->stages[0].kind, StageKind::kLookup);

  // A matrix off the identity comes first; curves of two entries frame the table.
  std::vector<uint16_t> values;
  for (int i = 0; i < 3; ++i) values.insert(values.end(), {65535, 0});  // inverting input curves
  values.insert(values.end(), clut.begin(), clut.end());
  for (int i = 0; i < 3; ++i) values.insert(values.end(), {0, 65535});
  // Row 0 picks the second input and row 1 the first.
  const std::array<int32_t, 9> swap = {0, 65536, 0, 65536, 0, 0, 0, 0, 65536};
  base::Result<Lut> full = ReadLut(Mft2(3, 3, 2, swap, 2, 2, values));
  ASSERT_TRUE(full.ok());
  ASSERT_EQ(full->stages.size(), 4u);
  std::vector<float> v = {0.25f, 0.5f, 1.0f}, next(3);
  // The result goes to a second vector because a matrix stage cannot run in place.
  for (const Stage& s : full->stages) {
    s.Eval(v, next);
    v = next;
  }
  // Swapped to (0.5, 0.25, 1), inverted to (0.5, 0.75, 0), then the linear table.
  EXPECT_NEAR(v[0], (0.5 * 1 + 0.75 * 2 + 0) / 6, 1e-4);

  // An "mft1" tag: 256 byte entries per curve, bytes widened by 257.
  std::string mft1 = "mft1" + std::string(4, '\0') + "\x03\x01\x02" + std::string(1, '\0');
  for (int32_t m : kIdentity) mft1 += Be32(static_cast<uint32_t>(m));
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) mft1 += static_cast<char>(i);
  }
  // Eight nodes for three inputs at grid 2, with one output; the last, at (1, 1, 1), is the one
  // that is not zero.
  for (int node = 0; node < 8; ++node) mft1 += static_cast<char>(node == 7 ? 255 : 0);
  for (int i = 0; i < 256; ++i) mft1 += static_cast<char>(i);
  base::Result<Lut> eight = ReadLut(mft1);
  ASSERT_TRUE(eight.ok()) << eight.error().Text();
  EXPECT_FALSE(eight->is16);
  // The identity matrix is dropped and both sets of curves are kept, so index 1 is the lookup
  // table.
  ASSERT_EQ(eight->stages.size(), 3u);
  float one[1];
  eight->stages[1].Eval(std::vector<float>{1, 1, 1}, one);
  EXPECT_FLOAT_EQ(one[0], 1);
}

TEST(LutTest, Refusals) {
  const std::vector<uint16_t> clut = LinearTable(2, 3, 3);
  // The tag carries no table data: 255^4 entries exceed kMaxClutEntries, so it is refused before
  // its length matters.
  std::string grid255 = Mft2(4, 1, 255, kIdentity, 0, 0, {});
  // The table is complete (3 * 2^2 entries), so the tag passes the length checks and the refusal
  // comes from NewCLUT.
  std::string two_in = Mft2(2, 3, 2, kIdentity, 0, 0, std::vector<uint16_t>(12));
  // Several cases sit just past a limit: 50 bytes pass the 48-byte check but not the 52-byte one,
  // and entry counts of 1 and 32768 lie either side of the accepted 2..32767. The last case has
  // all ten curve values, so its 2 inputs and 3 outputs without a table are what is refused.
  struct Case {
    std::string tag;
    const base::Error* want;
  } cases[] = {
      {"mft2", &ErrInvalidProfile},
      {"mAB " + std::string(60, '\0'), &ErrUnsupportedProfile},
      {two_in, &ErrUnsupportedProfile},
      {Mft2(3, 3, 2, kIdentity, 0, 0, clut).substr(0, 50), &ErrInvalidProfile},
      {Mft2(0, 3, 2, kIdentity, 0, 0, clut), &ErrInvalidProfile},
      {Mft2(3, 16, 2, kIdentity, 0, 0, clut), &ErrInvalidProfile},
      {Mft2(3, 3, 1, kIdentity, 0, 0, clut), &ErrInvalidProfile},
      {Mft2(3, 3, 2, kIdentity, 1, 0, clut), &ErrInvalidProfile},
      {Mft2(3, 3, 2, kIdentity, 32768, 0, clut), &ErrInvalidProfile},
      {Mft2(3, 3, 2, kIdentity, 0, 0, std::vector<uint16_t>(23)), &ErrInvalidProfile},
      {Mft2(3, 3, 2, kIdentity, 0, 2, clut), &ErrInvalidProfile},
      {grid255, &ErrInvalidProfile},
      {Mft2(2, 3, 0, kIdentity, 2, 2, std::vector<uint16_t>(10)), &ErrInvalidProfile},
  };
  for (const Case& c : cases) {
    base::Result<Lut> got = ReadLut(c.tag);
    ASSERT_FALSE(got.ok()) << c.tag.size();
    EXPECT_TRUE(base::Is(got.error(), *c.want)) << c.tag.size() << " " << got.error().Text();
  }
}

}  // namespace
}  // namespace tavry::pdfrender::icc
