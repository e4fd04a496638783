/*
 * Opens small built codestreams, runs InitDecodeTile and compares the resulting tree with areas,
 * step sizes and limits worked out by hand. No tile data is decoded here. The last test looks only
 * at the coding parameters that the tiles share after opening.
 */
#include "pdfrender/jpx/tcd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

// A failed open is recorded and gives null without ending the test, so callers must assert the
// pointer before using it.
std::unique_ptr<J2k> OpenOk(const std::vector<uint8_t>& bytes, Limits limits = {}) {
  auto r = OpenJ2K(bytes, limits);
  if (!r.ok()) ADD_FAILURE() << r.error().Text();
  return r.ok() ? std::move(*r) : nullptr;
}

// One quantisation entry for resolution 0 and three for each level above it: 5 levels need 16.
std::vector<uint8_t> Stream(const SizParams& siz, const CodParams& cod = {}) {
  return CodestreamBuilder().Siz(siz).Cod(cod).Qcd(3 * cod.levels + 1).Sot().Bytes();
}

TEST(TcdTest, TileAreas) {
  struct Case {
    const char* name;
    std::function<void(SizParams&)> siz;
    uint32_t tileno;
    std::vector<int32_t> want;  // x0, y0, x1, y1
  };
  const std::vector<Case> cases = {
      {"last column clipped to the image",
       [](SizParams& s) {
         // Tile 1 would span 64 to 128; the image edge cuts it to 100.
         s.w = 100;
         s.tdx = 64;
       },
       1,
       {64, 0, 100, 64}},
      {"tile edge past 32 bits",
       [](SizParams& s) {
         // As an int32_t this edge would be negative, so it has to be cut to the image's 1000
         // while still unsigned.
         s.w = 1000;
         s.tdx = 0xFFFFFFFF;
       },
       0,
       {0, 0, 1000, 64}},
      {"image offset inside the first tile",
       [](SizParams& s) {
         // Tile 0 covers 0 to 16 both ways, and the image offset moves its start to (10, 5).
         s.x0 = 10;
         s.y0 = 5;
         s.w = 20;
         s.tdx = 16;
         s.tdy = 16;
       },
       0,
       {10, 5, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizParams siz;
    c.siz(siz);
    auto j2k = OpenOk(Stream(siz));
    ASSERT_TRUE(j2k);
    ASSERT_TRUE(j2k->tcd->InitDecodeTile(c.tileno).ok());
    const TcdTile& t = j2k->tcd->tile;
    EXPECT_EQ((std::vector<int32_t>{t.x0, t.y0, t.x1, t.y1}), c.want);
  }
}

TEST(TcdTest, CodeBlocksCutToPrecinctsAndBands) {
  SizParams siz;
  siz.w = 100;
  siz.h = 70;
  CodParams cod;
  cod.levels = 1;
  cod.scod = 1;
  cod.precincts = {0x66, 0x66};  // 64 × 64 precincts, so 32 × 32 code-block groups above res 0
  auto j2k = OpenOk(Stream(siz, cod));
  ASSERT_TRUE(j2k);
  ASSERT_TRUE(j2k->tcd->InitDecodeTile(0).ok());
  // One halving, rounded up: 100 × 70 becomes 50 × 35.
  const TcdResolution& r0 = j2k->tcd->tile.comps[0].resolutions[0];
  EXPECT_EQ(r0.x1, 50);
  EXPECT_EQ(r0.y1, 35);
  const TcdResolution& r1 = j2k->tcd->tile.comps[0].resolutions[1];
  EXPECT_EQ(r1.pw, 2u);
  EXPECT_EQ(r1.ph, 2u);
  const TcdBand& hl = r1.bands[0];
  EXPECT_EQ(hl.bandno, 1u);
  ASSERT_EQ(hl.precincts.size(), 4u);
  // The fourth group starts at (32, 32) and would end at (64, 64), but the band ends at 50 × 35.
  // The piece left fits in one code-block, so its tag tree is a single node.
  const TcdPrecinct& last = hl.precincts[3];
  EXPECT_EQ((std::vector<int32_t>{last.x0, last.y0, last.x1, last.y1}),
            (std::vector<int32_t>{32, 32, 50, 35}));
  ASSERT_EQ(last.cblks.size(), 1u);
  EXPECT_EQ(last.cblks[0].x1, 50);
  EXPECT_EQ(last.incltree.NodeCount(), 1u);
}

TEST(TcdTest, StepSizesAndGains) {
  for (uint8_t filter : {0, 1}) {
    SCOPED_TRACE(filter);
    CodParams cod;
    cod.levels = 1;
    cod.filter = filter;
    auto j2k = OpenOk(Stream(SizParams{}, cod));  // every band's exponent 8, 8-bit samples
    ASSERT_TRUE(j2k);
    ASSERT_TRUE(j2k->tcd->InitDecodeTile(0).ok());
    const auto& res = j2k->tcd->tile.comps[0].resolutions;
    std::vector<float> got = {res[0].bands[0].stepsize, res[1].bands[0].stepsize,
                              res[1].bands[1].stepsize, res[1].bands[2].stepsize};
    // The exponent cancels the sample precision, so each step is 2^gain, and gains apply only with
    // filter 1.
    std::vector<float> want =
        filter == 1 ? std::vector<float>{1, 2, 2, 4} : std::vector<float>{1, 1, 1, 1};
    EXPECT_EQ(got, want);
    // Exponent 8 plus 2 guard bits less 1, whichever filter is used.
    EXPECT_EQ(res[1].bands[2].numbps, 8 + 2 - 1);
  }
}

TEST(TcdTest, EmptyTileComponentHasNoPrecincts) {
  SizParams siz;
  siz.x0 = 1;
  siz.w = 99;
  siz.dx = 255;
  auto j2k = OpenOk(Stream(siz));
  ASSERT_TRUE(j2k);
  ASSERT_TRUE(j2k->tcd->InitDecodeTile(0).ok());
  const TcdTilecomp& tc = j2k->tcd->tile.comps[0];
  // Both edges divided by 255 round up to 1, so the component has no columns, and no resolution
  // may round that up to a precinct.
  EXPECT_EQ(tc.x0, tc.x1);
  for (const TcdResolution& r : tc.resolutions) {
    EXPECT_EQ(r.pw, 0u);
    for (uint32_t b = 0; b < r.numbands; ++b) EXPECT_TRUE(r.bands[b].precincts.empty());
  }
}

TEST(TcdTest, StructureLimits) {
  // A short codestream asking for 8192 × 8192 samples in the smallest precincts: millions of
  // precincts and code-blocks in every resolution, refused before any is made.
  SizParams big;
  big.w = big.h = 8192;
  CodParams smallest;
  smallest.scod = 1;
  smallest.levels = 5;
  // Resolutions 0 to 4 charge 65536, 196608, 786432, 3145728 and 12582912 precincts, together
  // exactly 2^24, which is still allowed. Resolution 5 adds 3 × 4096 × 4096 and brings the total
  // to the 67108864 expected below.
  smallest.precincts = {0x00, 0x11, 0x11, 0x11, 0x11, 0x11};
  struct Case {
    const char* name;
    SizParams siz;
    CodParams cod;
    uint64_t max_structure;
    const char* error;
  };
  SizParams one_over;
  // With 1 × 1 precincts this makes 4097 × 4096 = 16781312, one column more than the 2^24 allowed
  // in a resolution.
  one_over.w = 4097;
  one_over.h = 4096;
  CodParams single;
  single.scod = 1;
  single.levels = 0;
  single.precincts = {0x00};
  SizParams fits;
  fits.w = fits.h = 256;
  const std::vector<Case> cases = {
      {"smallest precincts", big, smallest, uint64_t{1} << 30,
       "jpx: unsupported: tile structure of"},
      {"smallest precincts without a byte budget", big, smallest, UINT64_MAX,
       "jpx: unsupported: 67108864 precincts and code blocks in a tile"},
      {"one precinct over the level limit", one_over, single, uint64_t{1} << 30,
       "jpx: unsupported: 16781312 precincts"},
      {"structure budget", fits, CodParams{}, 4096, "jpx: unsupported: tile structure of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.max_structure = c.max_structure;
    auto j2k = OpenOk(Stream(c.siz, c.cod), limits);
    // Opening has to succeed, so that the refusal is shown to come from InitDecodeTile.
    ASSERT_TRUE(j2k);
    auto r = j2k->tcd->InitDecodeTile(0);
    ASSERT_FALSE(r.ok());
    // Compares only the start of the text, because the byte totals depend on the sizes of the
    // structures.
    EXPECT_EQ(r.error().Text().rfind(c.error, 0), 0u) << r.error().Text();
    EXPECT_TRUE(base::Is(r.error(), ErrUnsupported));
  }
}

TEST(TcdTest, TilesShareTheMainHeaderRecords) {
  SizParams siz;
  siz.tdx = siz.tdy = 32;
  auto bytes = CodestreamBuilder()
                   .Siz(siz)
                   .Cod()
                   .Qcd()
                   .Marker(0xFF74, {0, 0, 1, 1, 0, 0, 0, 9})
                   .Sot()
                   .Bytes();
  auto j2k = OpenOk(bytes);
  ASSERT_TRUE(j2k);
  ASSERT_EQ(j2k->cp.tcps.size(), 4u);
  // Compares pointers: the tiles hold the same record, not equal copies.
  EXPECT_EQ(j2k->cp.tcps[0].mc, j2k->cp.tcps[3].mc);
  EXPECT_EQ(j2k->cp.tcps[2].tccps[0].numresolutions, 6u);
  EXPECT_EQ(j2k->cp.tcps[2].cur_tile_part_number, -1);
  // Asking for a mutable record must give tile 1 its own, so that clearing it leaves the one entry
  // seen through tile 0.
  McRecords& own = j2k->cp.tcps[1].MutableMc();
  own.mct.clear();
  EXPECT_NE(j2k->cp.tcps[1].mc, j2k->cp.tcps[0].mc);
  EXPECT_EQ(j2k->cp.tcps[0].mc->mct.size(), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
