#include "pdfrender/jpx/t2.h"

#include <gtest/gtest.h>

#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

TEST(T2Test, NumPasses) {
  struct Case {
    std::vector<uint8_t> bits;
    uint32_t want;
  };
  // Codes of Table B.4, padded with zero bits.
  const std::vector<Case> cases = {
      {{0x00}, 1},
      {{0x80}, 2},
      {{0xC0}, 3},
      {{0xE0}, 5},
      {{0xF0, 0x00}, 6},
      {{0xFE, 0x80}, 35},  // 1111 then 11101
      // After 0xFF the next byte gives only 7 bits.
      {{0xFF, 0x00}, 36},
      {{0xFF, 0x40, 0x00}, 37},
      {{0xFF, 0x7F, 0x80}, 164},
  };
  for (const Case& c : cases) {
    Bio bio(c.bits);
    EXPECT_EQ(GetNumPasses(bio), c.want) << int{c.bits[0]};
  }
}

TEST(T2Test, SegmentCapacities) {
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"bypass", 1, {10, 2, 1, 2, 1}},
      {"termination on each pass", 4, {1, 1, 1}},
      {"plain", 0, {109, 109}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcdCblkDec cblk;
    for (uint32_t i = 0; i < c.want.size(); ++i) {
      InitSeg(cblk, i, c.style, i == 0);
      EXPECT_EQ(cblk.segs[i].maxpasses, c.want[i]) << i;
    }
    EXPECT_EQ(cblk.segs.size(), 10u);
  }
}

// A one-component 16 × 16 image of one code-block, one layer, one resolution.
std::unique_ptr<J2k> OneBlock(uint8_t scod) {
  SizParams siz;
  siz.w = siz.h = 16;
  CodParams cod;
  cod.levels = 0;
  cod.scod = scod;
  auto r = OpenJ2K(CodestreamBuilder().Siz(siz).Cod(cod).Qcd(1).Sot().Bytes(), Limits{});
  EXPECT_TRUE(r.ok()) << r.error().Text();
  EXPECT_TRUE((*r)->tcd->InitDecodeTile(0).ok());
  return std::move(*r);
}

TEST(T2Test, Packets) {
  struct Case {
    const char* name;
    uint8_t scod;
    std::vector<uint8_t> data;
    const char* error;  // "" for success
    uint32_t passes;
  };
  // Present, included (tag tree 1), zero bit-planes 0 (1), 1 pass (0), Lblock stays (0),
  // 3-bit length 2 (010): 1110 0010 then 2 data bytes.
  const std::vector<Case> cases = {
      {"empty packet", 0, {0x00}, "", 0},
      {"empty packet with EPH", 4, {0x00, 0xFF, 0x92}, "", 0},
      {"EPH missing", 4, {0x00, 0x12, 0x34}, "expected EPH marker", 0},
      {"EPH cut", 4, {0x00}, "not enough space for expected EPH marker", 0},
      {"empty packet with SOP", 2, {0xFF, 0x91, 0, 4, 0, 0, 0x00}, "", 0},
      {"one pass of 2 bytes", 0, {0xE2, 0xAA, 0xBB}, "", 1},
      {"data cut", 0, {0xE2, 0xAA}, "read: segment too long with max 1 for codeblock", 0},
      {"nothing at all", 0, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto j2k = OneBlock(c.scod);
    ASSERT_TRUE(j2k);
    auto r = T2Decode(*j2k->tcd, c.data);
    if (*c.error != '\0') {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Text();
    const TcdCblkDec& cb = j2k->tcd->tile.comps[0].resolutions[0].bands[0].precincts[0].cblks[0];
    EXPECT_EQ(cb.real_num_segs == 0 ? 0 : cb.segs[0].real_num_passes, c.passes);
    if (c.passes != 0) {
      ASSERT_EQ(cb.chunks.size(), 1u);
      EXPECT_EQ(cb.chunks[0].size(), 2u);
      EXPECT_EQ(cb.chunks[0][0], 0xAA);
    }
  }
}

// Packet header bits, most significant first, with a stuffed 0 bit after each 0xFF byte.
class HeaderBits {
 public:
  HeaderBits& Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
      if (used_ == (last_ff_ ? 7u : 8u)) Flush();
      cur_ = cur_ << 1 | ((value >> i) & 1);
      ++used_;
    }
    return *this;
  }
  // 164 passes: 1111 11111 then 7 ones.
  HeaderBits& MostPasses() { return Put(0xF, 4).Put(0x1F, 5).Put(0x7F, 7); }
  std::vector<uint8_t> Bytes() {
    if (used_ != 0) Flush();
    return bytes_;
  }

 private:
  void Flush() {
    uint8_t b = static_cast<uint8_t>(cur_ << ((last_ff_ ? 7 : 8) - used_));
    bytes_.push_back(b);
    last_ff_ = b == 0xFF;
    cur_ = used_ = 0;
  }

  std::vector<uint8_t> bytes_;
  uint32_t cur_ = 0, used_ = 0;
  bool last_ff_ = false;
};

TEST(T2Test, PassesPastTheLimitAreReadAndPassedOver) {
  SizParams siz;
  siz.w = siz.h = 16;
  CodParams cod;
  cod.levels = 0;
  cod.layers = 2;
  auto r = OpenJ2K(CodestreamBuilder().Siz(siz).Cod(cod).Qcd(1).Sot().Bytes(), Limits{});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->tcd->InitDecodeTile(0).ok());
  // Layer 0: present, included, no missing bit-planes, 164 passes, Lblock 3: 109 kept passes of
  // 2 bytes (9-bit length), then 55 past the limit of 3 bytes (8 bits). Layer 1: 164 more, all
  // past the limit: 54 completing that segment (3 bytes), 109 (1 byte), 1 (1 byte).
  std::vector<uint8_t> data =
      HeaderBits().Put(0b111, 3).MostPasses().Put(0, 1).Put(2, 9).Put(3, 8).Bytes();
  data.insert(data.end(), {0xA1, 0xA2, 0xB1, 0xB2, 0xB3});
  std::vector<uint8_t> layer1 =
      HeaderBits().Put(0b11, 2).MostPasses().Put(0, 1).Put(3, 8).Put(1, 9).Put(1, 3).Bytes();
  data.insert(data.end(), layer1.begin(), layer1.end());
  data.insert(data.end(), {0xC1, 0xC2, 0xC3, 0xD1, 0xE1});
  data.push_back(0x00);  // a third packet, empty, shows where layer 1 ended
  auto t2 = T2Decode(*(*r)->tcd, data);
  ASSERT_TRUE(t2.ok()) << t2.error().Text();
  const TcdCblkDec& cb = (*r)->tcd->tile.comps[0].resolutions[0].bands[0].precincts[0].cblks[0];
  EXPECT_EQ(cb.real_num_segs, 1u);
  EXPECT_EQ(cb.segs[0].real_num_passes, 109u);
  ASSERT_EQ(cb.chunks.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(cb.chunks[0].begin(), cb.chunks[0].end()),
            (std::vector<uint8_t>{0xA1, 0xA2}));
  EXPECT_EQ(cb.totalpasses, 328u);
  // A length past the data is still an error.
  data.resize(data.size() - 3);
  ASSERT_TRUE((*r)->tcd->InitDecodeTile(0).ok());
  t2 = T2Decode(*(*r)->tcd, data);
  ASSERT_FALSE(t2.ok());
  EXPECT_EQ(t2.error().Text(),
            "jpx: corrupt codestream: read: segment too long with max 3 for codeblock");
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
