/*
 * Builds small codestreams byte by byte and decodes them whole through DecodeJ2K, to pin down how
 * tile parts are numbered, counted and ended. Stream turns a list of Part values into bytes,
 * filling in Psot unless a case overrides it. The first test runs a table of good and bad part
 * sequences, and the second leaves out a tile. The packets are empty, so the expected samples are
 * plain constants.
 */
#include "pdfrender/jpx/tile_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"

namespace tavry::pdfrender::jpx {
namespace {

// The defaults describe a complete tile 0 in a single part, so a case names only the fields it
// changes.
struct Part {
  uint16_t isot = 0;
  uint32_t psot = 0;  // 0: the exact length of this part
  uint8_t tpsot = 0, tnsot = 1;
  std::vector<uint8_t> data = {0x00};  // one empty packet
  bool psot_zero = false;              // Psot 0: the part runs to the end
};

// A 16 × 16 grey image of one resolution level and one tile per 16 × 16 (`tiles` across), made
// of the given tile parts, with EOC when `eoc`.
std::vector<uint8_t> Stream(const std::vector<Part>& parts, bool eoc, uint32_t tiles = 1,
                            bool ppm = false) {
  SizParams siz;
  siz.w = 16 * tiles;
  siz.h = 16;
  siz.tdx = siz.tdy = 16;
  CodParams cod;
  cod.levels = 0;
  CodestreamBuilder b;
  b.Siz(siz).Cod(cod).Qcd(1);
  if (ppm) b.Marker(0xFF60, {0, 0, 0, 0, 1, 0x00});
  std::vector<uint8_t> out = b.Bytes();
  for (const Part& p : parts) {
    // The computed Psot is 12 bytes of SOT segment plus 2 of SOD plus the data: 15 for the default
    // single byte.
    uint32_t psot = p.psot_zero   ? 0
                    : p.psot != 0 ? p.psot
                                  : 14 + static_cast<uint32_t>(p.data.size());
    std::vector<uint8_t> sot = {0xFF,
                                0x90,
                                0,
                                10,
                                static_cast<uint8_t>(p.isot >> 8),
                                static_cast<uint8_t>(p.isot),
                                static_cast<uint8_t>(psot >> 24),
                                static_cast<uint8_t>(psot >> 16),
                                static_cast<uint8_t>(psot >> 8),
                                static_cast<uint8_t>(psot),
                                p.tpsot,
                                p.tnsot,
                                0xFF,
                                0x93};
    out.insert(out.end(), sot.begin(), sot.end());
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  if (eoc) out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// An end without EOC is accepted after Psot 0 or with an unknown count, but not after an exact
// Psot with a count of 1. In the Psot 0 case, the reader leaves the last two of the three data
// bytes, takes them as a code, and accepts it because nothing follows. The lone first part of two
// still decodes, since EOC releases whatever data was gathered.
TEST(TilePartsTest, SotChecksAndEndings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cs;
    const char* error;  // "" when the image decodes
  };
  const std::vector<Case> cases = {
      {"one part", Stream({Part{}}, true), ""},
      {"parts 0 and 1 of two",
       Stream({Part{.tnsot = 2}, Part{.tpsot = 1, .tnsot = 2, .data = {}}}, true), ""},
      {"counts unknown until EOC",
       Stream({Part{.tnsot = 0}, Part{.tpsot = 1, .tnsot = 0, .data = {}}}, true), ""},
      // The look-ahead finds a third part numbered as the count: the counts become 3.
      {"TPsot = TNsot corrected",
       Stream({Part{.tnsot = 2}, Part{.tpsot = 1, .tnsot = 2, .data = {}},
               Part{.tpsot = 2, .tnsot = 2, .data = {}}},
              true),
       ""},
      {"second part missing", Stream({Part{.tnsot = 2}}, true), ""},
      {"part 1 first", Stream({Part{.tpsot = 1, .tnsot = 2}}, true),
       "invalid tile part index for tile number 0"},
      {"Psot 13", Stream({Part{.psot = 13}}, true), "Psot value 13 is not correct"},
      {"no EOC after Psot 0", Stream({Part{.data = {0x00, 0x00, 0x00}, .psot_zero = true}}, false),
       ""},
      {"no EOC after an exact Psot", Stream({Part{}}, false), "stream too short"},
      {"no EOC, count unknown", Stream({Part{.tnsot = 0}}, false), ""},
      {"PPT with PPM",
       [] {
         // Psot is 21 because the 6 bytes inserted below belong to the tile part too. The last 5
         // bytes of the stream are SOD, the one packet byte and EOC, so `size() - 5` is where SOD
         // starts.
         std::vector<uint8_t> cs = Stream({Part{.psot = 14 + 6 + 1}}, true, 1, true);
         // A PPT segment in the tile-part header, before SOD.
         size_t sod = cs.size() - 5;
         cs.insert(cs.begin() + static_cast<ptrdiff_t>(sod), {0xFF, 0x61, 0, 4, 0, 0});
         return cs;
       }(),
       "PPT marker in a codestream with PPM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodeJ2K(c.cs, Limits{});
    if (*c.error == '\0') {
      ASSERT_TRUE(r.ok()) << r.error().Text();
      ASSERT_EQ(r->comps.size(), 1u);
      // An empty packet brings no coefficients, so each of the 16 × 16 samples is just the level
      // shift, 128.
      EXPECT_EQ(r->comps[0].data, std::vector<int32_t>(256, 128));
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
  }
}

TEST(TilePartsTest, MissingTileStaysZero) {
  // Tiles 0 and 2 of three come; tile 1's area stays 0 while the others are level-shifted.
  auto r = DecodeJ2K(Stream({Part{.isot = 0}, Part{.isot = 2}}, true, 3), Limits{});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const std::vector<int32_t>& d = r->comps[0].data;
  ASSERT_EQ(d.size(), 48u * 16);
  // Rows are 48 samples wide, so indices 0, 16 and 32 are the first samples of tiles 0, 1 and 2 in
  // the top row.
  EXPECT_EQ(d[0], 128);
  EXPECT_EQ(d[16], 0);
  EXPECT_EQ(d[32], 128);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
