/*
 * Pins down the reader's bit order, its stuffing after 0xFF, its zero bits past the end and the
 * byte count after Align.
 */
#include "pdfrender/jpx/bio.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavry::pdfrender::jpx {
namespace {

TEST(BioTest, ReadsWithBitStuffing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<uint32_t> widths;
    std::vector<uint32_t> want;
  };
  // The widths are read in turn from one reader: 0xA5 is 1010 0101, so widths 1, 3 and 4 give 1, 2
  // and 5.
  const std::vector<Case> cases = {
      {"msb first", {0xA5, 0x3C}, {1, 3, 4, 8}, {1, 2, 5, 0x3C}},
      // After 0xFF the next byte's top bit is stuffed: 0x7F gives seven 1 bits.
      {"after 0xFF", {0xFF, 0x7F, 0x80}, {8, 7, 1}, {0xFF, 0x7F, 1}},
      {"past the end reads 0", {0x80}, {1, 16}, {1, 0}},
      {"32 bits", {0x12, 0x34, 0x56, 0x78}, {32}, {0x12345678}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bio bio(c.data);
    for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(bio.Read(c.widths[i]), c.want[i]) << i;
  }
}

TEST(BioTest, AlignTakesTheStuffedByte) {
  std::vector<uint8_t> data = {0xFF, 0x00, 0xAB};
  Bio bio(data);
  bio.Read(3);
  bio.Align();
  // Three bits took only the 0xFF; Align takes the 0x00 too, so 0xAB is read whole.
  EXPECT_EQ(bio.BytesRead(), 2u);
  EXPECT_EQ(bio.Read(8), 0xABu);
  std::vector<uint8_t> plain = {0x12, 0x34};
  Bio b2(plain);
  b2.Read(3);
  b2.Align();
  EXPECT_EQ(b2.BytesRead(), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
