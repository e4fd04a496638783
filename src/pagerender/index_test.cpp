/*
 * Checks the stored form of the index byte by byte, the trip there and back, the error for each
 * kind of damage, and the rectangle around a range. TwoChars gives the sample that several tests
 * share; the damage cases are cut or changed copies of its 55 bytes.
 */
#include "pagerender/index.h"

#include <gtest/gtest.h>

namespace tavry::pagerender {
namespace {

TEST(Index, EmptyIndexIsTwentyBytesAndReadsBack) {
  Index ix{.box = {595, 842}, .text = "", .boxes = {}};
  base::Result<std::string> bytes = ix.MarshalBinary();
  ASSERT_TRUE(bytes.ok());
  // 595 is 0x4414C000 as a float32, written low byte first. The lengths are spelled out because a
  // plain literal would end at its first zero byte.
  EXPECT_EQ(*bytes, std::string("cti1\x00\xc0\x14\x44\x00\x80\x52\x44", 12) + std::string(8, '\0'));
  base::Result<Index> back = UnmarshalIndex(*bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, ix);
}

// Two characters in three bytes, as the second takes two. The coordinates fit single precision
// exactly, so the index read back can be compared for equality.
Index TwoChars() {
  return Index{
      .box = {612, 792}, .text = "A\xc3\xa9", .boxes = {{72, 700, 80, 712}, {80, 700, 86.5, 712}}};
}

TEST(Index, CountsCharactersNotBytes) {
  base::Result<std::string> bytes = TwoChars().MarshalBinary();
  ASSERT_TRUE(bytes.ok());
  // 20 of header, 3 of text and 2 × 16 of boxes.
  EXPECT_EQ(bytes->size(), 55u);
  EXPECT_EQ(bytes->substr(12, 8), std::string("\x02\0\0\0\x03\0\0\0", 8));
  base::Result<Index> back = UnmarshalIndex(*bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, TwoChars());
}

TEST(Index, InvalidBytesCountAsOneCharacterEach) {
  // Neither byte can occur in UTF-8, so the text counts as two characters and needs two boxes.
  Index ix{.box = {}, .text = "\xff\xfe", .boxes = {{}, {}}};
  base::Result<std::string> bytes = ix.MarshalBinary();
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(UnmarshalIndex(*bytes).ok());
  ix.boxes.pop_back();
  ASSERT_FALSE(ix.MarshalBinary().ok());
  EXPECT_EQ(ix.MarshalBinary().error().Text(), "pagerender: index has 2 runes and 1 boxes");
}

TEST(Index, DamagedBytesGiveTheirError) {
  const std::string good = *TwoChars().MarshalBinary();
  std::string lying = good;
  lying[12] = 3;  // three characters claimed, the text holds two
  std::string huge = good;
  huge.replace(16, 4, "\xff\xff\xff\xff");  // a text length past any real index
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Cut to 40 bytes, the index keeps 40 - 20 - 3 = 17 for its boxes. The false count is reported
  // as a count, not as missing box bytes, because it is compared with the text first.
  const Case cases[] = {
      {"short", good.substr(0, 19), "pagerender: not a page text index"},
      {"wrong magic", "cti2" + good.substr(4), "pagerender: not a page text index"},
      {"cut inside the text", good.substr(0, 22), "pagerender: index text runs past its end"},
      {"text length near 2^32", huge, "pagerender: index text runs past its end"},
      {"cut inside the boxes", good.substr(0, 40),
       "pagerender: index has 17 bytes of boxes, wants 32"},
      {"bytes after the boxes", good + "x", "pagerender: index has 33 bytes of boxes, wants 32"},
      {"count not the text's", lying, "pagerender: index declares 3 runes, text holds 2"},
  };
  for (const Case& c : cases) {
    base::Result<Index> r = UnmarshalIndex(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text(), c.error) << c.name;
  }
  EXPECT_TRUE(base::Is(UnmarshalIndex("").error(), ErrNotIndex));
}

TEST(Index, NumbersComeBackAtSinglePrecision) {
  Index ix{.box = {0.1, 1e10}, .text = "x", .boxes = {{0.1, 0.2, 0.3, 1.0 / 3}}};
  base::Result<Index> back = UnmarshalIndex(*ix.MarshalBinary());
  ASSERT_TRUE(back.ok());
  // Compared with the float's value: 0.1 as a double would not match.
  EXPECT_EQ(back->box.width, static_cast<double>(0.1f));
  EXPECT_EQ(back->box.height, static_cast<double>(1e10f));
  EXPECT_EQ(back->boxes[0].top, static_cast<double>(1.0f / 3));
}

TEST(Index, Bounds) {
  Index ix{.box = {},
           .text = "abcd",
           .boxes = {{0, 10, 5, 20}, {5, 8, 9, 20}, {0, 0, 5, 9}, {100, 100, 101, 101}}};
  EXPECT_EQ(ix.Bounds(1, 2), std::make_pair(Rect{5, 8, 9, 20}, true));
  // The right edge comes from the second box and the bottom from the third; the fourth stays out,
  // since `end` is exclusive.
  EXPECT_EQ(ix.Bounds(0, 3), std::make_pair(Rect{0, 0, 9, 20}, true));
  EXPECT_FALSE(ix.Bounds(3, 3).second);
  EXPECT_FALSE(ix.Bounds(-1, 2).second);
  EXPECT_FALSE(ix.Bounds(2, 5).second);
}

}  // namespace
}  // namespace tavry::pagerender
