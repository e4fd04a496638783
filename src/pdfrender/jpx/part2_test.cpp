/*
 * Feeds hand-built Part 2 marker payloads through OpenJ2K and checks the level shifts, bit depths,
 * records or error text that result. The payload builders write big-endian bytes, and Rgb supplies
 * the three-component header that the markers are added to before Open closes it. The last two
 * tests call MctReadInt32 and MctDecodeReal directly on buffers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/mct.h"

namespace tavry::pdfrender::jpx {
namespace {

using Bytes = std::vector<uint8_t>;

// MCT with Zmct 0, Imct for index 1 and `element_type`, Ymct `ymct`, then the elements.
Bytes Mct(uint32_t index, uint32_t element_type, const Bytes& data, uint16_t ymct = 0) {
  // The index fills the low byte, array type 1 goes to bits 8 and 9, the element type to bits 10
  // and 11: index 1 with type 2 gives 0x0901.
  uint32_t imct = index | element_type << 10 | 1 << 8;
  Bytes p = {0,
             0,
             static_cast<uint8_t>(imct >> 8),
             static_cast<uint8_t>(imct),
             0,
             static_cast<uint8_t>(ymct)};
  for (uint8_t x : data) p.push_back(x);
  return p;
}

// MCC of one collection over three components with the given offset array index.
Bytes Mcc(uint8_t offset_index) {
  // The last three bytes are Tmcc: its middle byte names the offset array, and the 0 after it
  // means no decorrelation array.
  return {0, 0, 1, 0, 0, 0, 1, 1, 0, 3, 0, 1, 2, 0, 3, 0, 1, 2, 0, offset_index, 0};
}

Bytes U16s(std::initializer_list<uint16_t> v) {
  Bytes out;
  for (uint16_t x : v)
    out.insert(out.end(), {static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)});
  return out;
}

base::Result<std::unique_ptr<J2k>> Open(CodestreamBuilder& b) {
  return OpenJ2K(b.Sot().Bytes(), Limits{});
}

// Three components match the count in Mcc; AddMCT ignores a collection whose count differs.
CodestreamBuilder Rgb() {
  CodestreamBuilder b;
  b.Siz(16, 16, 3).Cod().Qcd();
  return b;
}

// The markers stand in the main header, so their shifts land in the default parameters.
std::vector<int32_t> Shifts(const J2k& j2k) {
  std::vector<int32_t> out;
  for (const Tccp& t : j2k.default_tcp.tccps) out.push_back(t.dc_level_shift);
  return out;
}

TEST(Part2Test, LevelShiftsFromMco) {
  struct Case {
    const char* name;
    std::function<void(CodestreamBuilder&)> markers;
    std::vector<int32_t> want;
  };
  const std::vector<Case> cases = {
      {"no markers", [](CodestreamBuilder&) {}, {128, 128, 128}},
      {"zero stages clear", [](CodestreamBuilder& b) { b.Marker(0xFF77, {0}); }, {0, 0, 0}},
      {"two stages change nothing",
       [](CodestreamBuilder& b) {
         // ReadMCO returns on more than one stage before it zeroes the shifts, so the defaults
         // survive.
         b.Marker(0xFF77, {2, 1, 1});
       },
       {128, 128, 128}},
      {"int16 offsets are unsigned",
       [](CodestreamBuilder& b) {
         // The order matters: MCC looks up array 1 among those already read, and MCO applies the
         // collection at once. 0xFF80 becomes 65408, not -128.
         b.Marker(0xFF74, Mct(1, 0, U16s({128, 0xFF80, 7})))
             .Marker(0xFF75, Mcc(1))
             .Marker(0xFF77, {1, 1});
       },
       {128, 65408, 7}},
      {"a stage naming another collection",
       [](CodestreamBuilder& b) {
         // The shifts are zeroed before the stage is looked up, so a stage that matches no
         // collection leaves 0, not 128.
         b.Marker(0xFF74, Mct(1, 0, U16s({1, 2, 3}))).Marker(0xFF75, Mcc(1)).Marker(0xFF77, {1, 2});
       },
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodestreamBuilder b = Rgb();
    c.markers(b);
    auto r = Open(b);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(Shifts(**r), c.want);
  }
}

TEST(Part2Test, MarkerErrors) {
  struct Case {
    const char* name;
    std::function<void(CodestreamBuilder&)> markers;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"emptied array",
       [](CodestreamBuilder& b) {
         // The second MCT has a nonzero Ymct, which replaces array 1 with an empty one at the same
         // position. The collection still points there, so the error comes only at MCO: 0 bytes
         // where 3 × 2 are needed.
         b.Marker(0xFF74, Mct(1, 0, U16s({1, 2, 3})))
             .Marker(0xFF75, Mcc(1))
             .Marker(0xFF74, Mct(1, 0, {0}, 1))
             .Marker(0xFF77, {1, 1});
       },
       "invalid MCT offset array"},
      {"offset array too short",
       [](CodestreamBuilder& b) {
         // Two int16 elements make 4 bytes; three components need 6.
         b.Marker(0xFF74, Mct(1, 0, U16s({1, 2}))).Marker(0xFF75, Mcc(1)).Marker(0xFF77, {1, 1});
       },
       "invalid MCT offset array"},
      {"collection naming no array", [](CodestreamBuilder& b) { b.Marker(0xFF75, Mcc(4)); },
       "error reading MCC marker"},
      {"short MCT",
       [](CodestreamBuilder& b) {
         b.Marker(0xFF74, {0, 0, 1});
       },
       "error reading MCT marker"},
      {"MCO bytes left over",
       [](CodestreamBuilder& b) {
         // Zero stages allow a payload of exactly one byte.
         b.Marker(0xFF77, {0, 1});
       },
       "error reading MCO marker"},
      {"CBD for all components",
       [](CodestreamBuilder& b) {
         // The count is compared as a whole 16-bit value, so 0x8003 differs from 3 even though
         // three depths follow.
         b.Marker(0xFF78, {0x80, 3, 7, 7, 7});
       },
       "crror reading CBD marker"},
      {"CBD precision 32",
       [](CodestreamBuilder& b) {
         // The stored depth is one less than the precision: 31 means 32, above the limit of 31.
         b.Marker(0xFF78, {0, 3, 7, 31, 7});
       },
       "invalid values for comp = 1 : prec=32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodestreamBuilder b = Rgb();
    c.markers(b);
    auto r = Open(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
  }
}

TEST(Part2Test, FailedCollectionLeavesNothing) {
  CodestreamBuilder b = Rgb();
  // The byte after the collection count is 2, not array-based decorrelation, so ReadCollection
  // gives up before the component indices. The new record is dropped without an error, while the
  // array from MCT stays.
  b.Marker(0xFF74, Mct(1, 0, U16s({1, 2, 3}))).Marker(0xFF75, {0, 0, 1, 0, 0, 0, 1, 2, 0, 3, 0,
                                                               2, 1, 0, 3, 0, 1, 2, 0, 1, 0});
  auto r = Open(b);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  ASSERT_TRUE((*r)->default_tcp.mc);
  EXPECT_TRUE((*r)->default_tcp.mc->mcc.empty());
  EXPECT_EQ((*r)->default_tcp.mc->mct.size(), 1u);
}

TEST(Part2Test, CbdSetsDepths) {
  CodestreamBuilder b = Rgb();
  // 0x8B has the sign bit set and 11 below it, hence signed with 12 bits.
  b.Marker(0xFF78, {0, 3, 0x8B, 3, 7});
  auto r = Open(b);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_TRUE((*r)->header_image.comps[0].sgnd);
  EXPECT_EQ((*r)->header_image.comps[0].prec, 12u);
  EXPECT_EQ((*r)->header_image.comps[1].prec, 4u);
}

Bytes Float32s(std::initializer_list<float> v) {
  Bytes out;
  for (float f : v) {
    uint32_t u = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
  }
  return out;
}

TEST(MctTest, ReadInt32) {
  // Truncation goes toward zero on both sides, and 1e10 lies beyond the int32 range, so it clamps.
  Bytes floats = Float32s({3.9f, -3.9f, 1e10f, -1e10f, std::nanf("")});
  std::vector<int32_t> want = {3, -3, INT32_MAX, INT32_MIN, 0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(MctReadInt32(floats, 2, i), want[i]) << i;
  double d = -2.5;
  uint64_t u = std::bit_cast<uint64_t>(d);
  Bytes dbl;
  for (int s = 56; s >= 0; s -= 8) dbl.push_back(static_cast<uint8_t>(u >> s));
  EXPECT_EQ(MctReadInt32(dbl, 3, 0), -2);
  EXPECT_EQ(MctReadInt32(Bytes{0xFF, 0xFF, 0xFF, 0xFE}, 1, 0), -2);
  // The same leading bits that made -2 as int32 stay positive as int16.
  EXPECT_EQ(MctReadInt32(Bytes{0xFF, 0xFE}, 0, 0), 65534);
}

TEST(MctTest, DecodeReal) {
  auto words = [](std::initializer_list<float> v) {
    std::vector<int32_t> out;
    for (float f : v) out.push_back(std::bit_cast<int32_t>(f));
    return out;
  };
  auto y = words({100.f, 0.f}), cb = words({10.f, -128.f}), cr = words({-20.f, 127.f});
  MctDecodeReal(y, cb, cr);
  // Each result replaces its input: red in y, green in cb, blue in cr.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(y[0]), 100.f + 1.402f * -20.f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(cb[0]), (100.f - 0.34413f * 10.f) - 0.71414f * -20.f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(cr[0]), 100.f + 1.772f * 10.f);
  // With a luma of 0, only the blue product is left.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(cr[1]), 1.772f * -128.f);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
