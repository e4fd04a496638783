/*
 * Checks that failed reads report fixed texts and leave the position alone, and that moves past
 * the end stop there.
 */
#include "pdfrender/jbig2/bio/bit_stream.h"

#include <gtest/gtest.h>

namespace tavry::jbig2::bio {
namespace {

TEST(BitStream, ReadsAndTheirFailures) {
  std::vector<uint8_t> data = {0x01, 0x00, 0x00, 0x00, 0xB5};
  BitStream le(data);
  le.SetLittleEndian(true);
  EXPECT_EQ(*le.ReadInteger(), 1u);
  BitStream be(data);
  EXPECT_EQ(*be.ReadInteger(), 0x01000000u);
  EXPECT_EQ(be.ReadInteger().error().Text(), "insufficient data");
  EXPECT_EQ(be.ReadShortInteger().error().Text(), "insufficient data");
  // Both failed reads left the position at bit 32, so this takes the top three bits of 0xB5
  // (10110101) and leaves 10101.
  EXPECT_EQ(*be.ReadNBits(3), 0b101u);
  EXPECT_EQ(be.ReadNBits(6).error().Text(),
            "ReadNBits: truncated input - fewer bits remain than requested");
  EXPECT_EQ(be.GetBitPos(), 35u);  // unmoved
  EXPECT_EQ(be.ReadNBits(33).error().Text(), "ReadNBits: width exceeds uint32 result type");
  PaddedBits padded = *be.ReadNBitsZeroPad(8);  // 5 bits left: 10101
  EXPECT_EQ(padded.value, 0b10101000u);
  EXPECT_EQ(padded.bits_read, 5u);
  EXPECT_EQ(be.ReadNBits(0).error().Text(), "out of bounds");
  EXPECT_EQ(be.Read1Byte().error().Text(), "out of bounds");
  EXPECT_FALSE(be.Read1Bit().ok());
  EXPECT_EQ(be.GetByteLeft(), 0u);
}

TEST(BitStream, PositioningIsClamped) {
  std::vector<uint8_t> data = {0xF0, 0x0F, 0xAA};
  BitStream s(data);
  EXPECT_EQ(*s.Read1Bit(), 1u);
  s.AlignByte();
  EXPECT_EQ(s.GetOffset(), 1u);
  s.AlignByte();  // already aligned
  EXPECT_EQ(s.GetOffset(), 1u);
  s.AddOffset(100);
  EXPECT_EQ(s.GetOffset(), 3u);
  // With no byte at the position the accessor gives 0xFF instead of an error.
  EXPECT_EQ(s.GetCurByteArith(), 0xFF);
  s.SetOffset(1);
  EXPECT_EQ(s.GetCurByteArith(), 0x0F);
  EXPECT_EQ(s.GetNextByteArith(), 0xAA);
  // Moves to offset 2, the last byte, so there is no next one and 0xFF comes back again.
  s.IncByteIdx();
  EXPECT_EQ(s.GetNextByteArith(), 0xFF);
  // Three bytes hold 24 bits, so 1000 is cut to 24, one past the last readable bit.
  s.SetBitPos(1000);
  EXPECT_EQ(s.GetBitPos(), 24u);
  EXPECT_FALSE(s.IsInBounds());
  EXPECT_TRUE(s.GetPointer().empty());
}

}  // namespace
}  // namespace tavry::jbig2::bio
