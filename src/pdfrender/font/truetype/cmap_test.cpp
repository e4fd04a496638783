/*
 * Builds small 'cmap' tables byte by byte and checks what ParseCmaps, Lookup and Mappings make of
 * them. Format4 and Format12 produce subtables, CmapTable puts the record directory in front, and
 * Parsed opens the result. A parsed Cmap is a view, so the tests keep each table in a named vector
 * for as long as its maps are used. Damaged input is made by patching, cutting or overclaiming a
 * well-formed subtable.
 */
#include "pdfrender/font/truetype/cmap.h"

#include <gtest/gtest.h>

#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::truetype {
namespace {

using font::testing::Be;

// A format-4 subtable of segments (start, end, delta) with idRangeOffset 0, and the final
// 0xFFFF segment.
std::vector<uint8_t> Format4(std::vector<std::tuple<int, int, int>> segs) {
  // With delta 1 this segment sends 0xFFFF to 0x10000, which wraps to glyph 0, so the code 0xFFFF
  // reads as unmapped.
  segs.emplace_back(0xFFFF, 0xFFFF, 1);
  uint32_t n = static_cast<uint32_t>(segs.size());
  Be b;
  // The length is a 14-byte header, 2 bytes of padding and 8 bytes per segment: 32 for two
  // segments. The segment count is stored doubled, and the three search fields after it stay 0
  // because the lookup does not read them.
  b.U16(4).U16(16 + 8 * n).U16(0).U16(2 * n).U16(0).U16(0).U16(0);
  for (auto [s, e, d] : segs) b.U16(static_cast<uint32_t>(e));
  b.U16(0);
  for (auto [s, e, d] : segs) b.U16(static_cast<uint32_t>(s));
  for (auto [s, e, d] : segs) b.U16(static_cast<uint32_t>(d));
  for (size_t i = 0; i < segs.size(); ++i) b.U16(0);
  return b.b;
}

// `claimed` goes into the group count as given, apart from the groups really written, so a test
// can announce more groups than exist.
std::vector<uint8_t> Format12(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& groups,
                              uint32_t claimed) {
  Be b;
  b.U16(12).U16(0).U32(16 + 12 * static_cast<uint32_t>(groups.size())).U32(0).U32(claimed);
  for (auto [s, e, g] : groups) b.U32(s).U32(e).U32(g);
  return b.b;
}

// A 'cmap' table whose records all point at their subtables in order; a record of (p, e, -1)
// points at the subtable before it again.
std::vector<uint8_t> CmapTable(
    const std::vector<std::tuple<int, int, std::vector<uint8_t>>>& subs) {
  Be head, body;
  head.U16(0).U16(static_cast<uint32_t>(subs.size()));
  // Subtables start right after the 4-byte header and the 8-byte records. `last` begins at 0, an
  // offset ParseCmaps skips, so the first record needs data of its own.
  uint32_t base = 4 + 8 * static_cast<uint32_t>(subs.size());
  uint32_t last = 0;
  for (const auto& [p, e, data] : subs) {
    if (!data.empty()) {
      last = base + static_cast<uint32_t>(body.b.size());
      body.Raw(data);
    }
    head.U16(static_cast<uint32_t>(p)).U16(static_cast<uint32_t>(e)).U32(last);
  }
  return head.Raw(body.b).b;
}

// The result points into `table`, which the caller has to keep alive.
std::vector<Cmap> Parsed(const std::vector<uint8_t>& table) { return ParseCmaps(Bytes(table)); }

TEST(CmapTest, RecordsKeptAndShared) {
  std::vector<uint8_t> f4 = Format4({{0x41, 0x5A, -29}});
  std::vector<uint8_t> shared = CmapTable({{3, 1, f4}, {0, 3, {}}});
  std::vector<Cmap> c = Parsed(shared);
  ASSERT_EQ(c.size(), 2u);
  // Equal pointers show that two records with one offset share the bytes and do not copy them.
  EXPECT_EQ(c[1].data.data(), c[0].data.data());
  EXPECT_EQ(c[1].platform, 0);

  // Formats 2 and 14 are not supported, so both records are dropped and the list is empty.
  std::vector<uint8_t> format2 = CmapTable({{3, 1, {0, 2, 0, 0, 0, 0}}, {0, 5, {0, 14, 0, 0}}});
  EXPECT_TRUE(Parsed(format2).empty());

  std::vector<std::tuple<int, int, std::vector<uint8_t>>> seventy;
  // All 70 records point at the one subtable of the first; the last six are past the record limit.
  for (int i = 0; i < 70; ++i) seventy.emplace_back(3, i, i == 0 ? f4 : std::vector<uint8_t>{});
  EXPECT_EQ(Parsed(CmapTable(seventy)).size(), 64u);
}

TEST(CmapTest, Lookups) {
  std::vector<uint8_t> f4 = CmapTable({{3, 1, Format4({{0x41, 0x5A, -29}, {0x61, 0x62, -100}})}});
  Cmap c4 = Parsed(f4)[0];
  std::vector<uint8_t> f0b = Be().U16(0).U16(262).U16(0).Raw(std::vector<uint8_t>(256, 7)).b;
  std::vector<uint8_t> f0 = CmapTable({{1, 0, f0b}});
  Cmap c0 = Parsed(f0)[0];
  // The subtable claims three codes from 32 but holds two glyphs, so 34 is inside the range with
  // its entry past the end and gives 0, while 35 is outside the range.
  std::vector<uint8_t> f6 =
      CmapTable({{3, 0, Be().U16(6).U16(0).U16(0).U16(32).U16(3).U16(5).U16(6).b}});
  Cmap c6 = Parsed(f6)[0];
  std::vector<uint8_t> f12 = CmapTable({{3, 10, Format12({{0x1F600, 0x1F64F, 500}}, 1)}});
  Cmap c12 = Parsed(f12)[0];
  struct Case {
    const Cmap& cmap;
    int32_t code;
    int64_t glyph;
  };
  // Code 0x41 is 65 and 65 - 29 = 36; code 0x61 is 97 and 97 - 100 wraps to 65533. The negative
  // codes check that a signed value is turned away before it can become an offset.
  const Case cases[] = {
      {c4, 0x41, 36}, {c4, 0x61, 65533},   {c4, 0x40, 0},     {c4, 0xFFFF, 0},
      {c4, -1, 0},    {c4, 0x10000, 0},    {c0, 255, 7},      {c0, 300, 0},
      {c0, -1, 0},    {c6, 32, 5},         {c6, 34, 0},       {c6, 35, 0},
      {c6, -1, 0},    {c12, 0x1F601, 501}, {c12, 0x1F650, 0}, {c12, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cmap.Lookup(c.code), c.glyph) << c.code;
}

TEST(CmapTest, Format4RangeOffsetPastTheEnd) {
  std::vector<uint8_t> sub = Format4({{0x41, 0x42, 0}});
  // With the closing segment there are two, so the range offsets start at byte 28. The patched
  // value is 127, which puts the glyph at 28 + 127 = 155 in a 32-byte subtable.
  sub[16 + 3 * 4 + 1] = 0x7F;  // idRangeOffset of the first segment, far past the data
  std::vector<uint8_t> t = CmapTable({{3, 1, sub}});
  EXPECT_EQ(Parsed(t)[0].Lookup(0x41), 0);
}

TEST(CmapTest, Mappings) {
  std::vector<uint8_t> f4 = CmapTable({{3, 1, Format4({{0x41, 0x43, 10}})}});
  std::vector<std::pair<int32_t, int64_t>> got;
  Parsed(f4)[0].Mappings([&](int32_t c, int64_t g) { got.emplace_back(c, g); });
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int64_t>>{{0x41, 75}, {0x42, 76}, {0x43, 77}}));

  // Thousands of damaged segments that each claim every code: each code comes once.
  std::vector<std::tuple<int, int, int>> every(4000, {0, 0xFFFE, 1});
  std::vector<uint8_t> te = CmapTable({{3, 1, Format4(every)}});
  int32_t count = 0, previous = -1;
  bool ascending = true;
  Parsed(te)[0].Mappings(
      [&](int32_t c, int64_t) { ++count, ascending &= c > previous, previous = c; });
  // Codes 0 to 0xFFFE make 0xFFFF reports. Delta 1 gives each of them a glyph other than 0, so
  // none is skipped.
  EXPECT_EQ(count, 0xFFFF);
  EXPECT_TRUE(ascending);

  // A table cut inside its second group maps the first group only.
  std::vector<uint8_t> cut = Format12({{10, 11, 0}, {20, 21, 5}}, 2);
  // Removes the glyph field of the second group, which leaves that group incomplete.
  cut.resize(cut.size() - 4);
  std::vector<uint8_t> tc = CmapTable({{3, 10, cut}});
  got.clear();
  Parsed(tc)[0].Mappings([&](int32_t c, int64_t g) { got.emplace_back(c, g); });
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int64_t>>{{10, 0}, {11, 1}}));
  EXPECT_EQ(Parsed(tc)[0].Lookup(21), 0);

  // Groups that claim every code stop at U+10FFFF and at 2^20 mappings.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> huge;
  // Each group is cut to 65536 codes, so the first 16 reach 2^20 reports together and the walk
  // stops at the start of the 17th.
  for (uint32_t i = 0; i < 20; ++i) huge.emplace_back(i << 16, 0xFFFFFFFF, 1);
  std::vector<uint8_t> th = CmapTable({{3, 10, Format12(huge, 0xFFFFFFFF)}});
  size_t n = 0;
  Parsed(th)[0].Mappings([&](int32_t, int64_t) { ++n; });
  EXPECT_EQ(n, size_t{1} << 20);
  // From 0x10FF00 to the last allowed code 0x10FFFF there are 256 codes.
  std::vector<uint8_t> tail = CmapTable({{3, 10, Format12({{0x10FF00, 0xFFFFFFFF, 1}}, 1)}});
  n = 0;
  int32_t last = 0;
  Parsed(tail)[0].Mappings([&](int32_t c, int64_t) { ++n, last = c; });
  EXPECT_EQ(n, 256u);
  EXPECT_EQ(last, 0x10FFFF);
}

}  // namespace
}  // namespace tavry::pdfrender::font::truetype
