/*
 * Checks the LEB128 functions against exact bytes, and the Reader by the offset it leaves behind.
 * Tables drive writer, size function and reader from one value, so the three must agree on each
 * form. Further cases hand the readers cut-off, overlong or overflowing bytes, and the Reader
 * tests chain calls on one cursor so that a later result shows what an earlier call consumed.
 */
#include "crdt/encoding/leb128.h"

#include <gtest/gtest.h>

#include <limits>

#include "crdt/encoding/reader.h"

namespace tavry::crdt::encoding {
namespace {

// Builds the long forms: nine 0xff bytes carry 63 one bits, so a tail of 0x01 adds bit 63 and
// gives 2^64 - 1.
Bytes Repeat(uint8_t b, int n, std::initializer_list<uint8_t> tail = {}) {
  Bytes out(n, b);
  out.insert(out.end(), tail);
  return out;
}

TEST(Leb128, UnsignedForms) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {uint64_t{1} << 32, {0x80, 0x80, 0x80, 0x80, 0x10}},
      {~uint64_t{0}, Repeat(0xff, 9, {0x01})},
  };
  for (const Case& c : cases) {
    Bytes out;
    AppendULEB128(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(ULEBSize(c.value), static_cast<int>(c.bytes.size())) << c.value;
    auto back = ReadULEB128(out, 0);
    ASSERT_TRUE(back.ok()) << c.value;
    EXPECT_EQ(back->value, c.value);
    EXPECT_EQ(back->next, c.bytes.size());
  }
}

// Values sit on both sides of each sign boundary: 64 needs a second byte because 0x40 alone reads
// as -64, and -65 needs one because its low group 0x3f alone reads as 63.
TEST(Leb128, SignedForms) {
  struct Case {
    int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {-1, {0x7f}},
      {63, {0x3f}},
      {64, {0xc0, 0x00}},
      {-64, {0x40}},
      {-65, {0xbf, 0x7f}},
      {-129, {0xff, 0x7e}},
      {-300, {0xd4, 0x7d}},
      {std::numeric_limits<int64_t>::max(), Repeat(0xff, 9, {0x00})},
      {std::numeric_limits<int64_t>::min(), Repeat(0x80, 9, {0x7f})},
  };
  for (const Case& c : cases) {
    Bytes out;
    AppendSLEB128(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(SLEBSize(c.value), static_cast<int>(c.bytes.size())) << c.value;
    auto back = ReadSLEB128(out, 0);
    ASSERT_TRUE(back.ok()) << c.value;
    EXPECT_EQ(back->value, c.value);
  }
}

// A tenth byte starts at bit 63, so 0x02 there would be bit 64 and overflows. Eleven bytes ending
// in zero still count as overlong, while thirteen count as overflow.
TEST(Leb128, UnsignedRejectsWhatIsNotMinimal) {
  struct Case {
    Bytes bytes;
    const Error* want;  // null: accepted
    uint64_t value;
  } cases[] = {
      {{}, &ErrUnexpectedEnd, 0},
      {{0x80}, &ErrUnexpectedEnd, 0},
      {{0x80, 0x00}, &ErrOverlong, 0},
      {{0x00}, nullptr, 0},
      {{0x80, 0x01}, nullptr, 128},
      {Repeat(0xff, 9, {0x02}), &ErrOverflow, 0},
      {Repeat(0xff, 9, {0x01}), nullptr, ~uint64_t{0}},
      {Repeat(0xff, 10, {0x00}), &ErrOverlong, 0},
      {Repeat(0xff, 10, {0x01}), &ErrOverflow, 0},
      {Repeat(0x80, 12, {0x00}), &ErrOverflow, 0},
  };
  for (const Case& c : cases) {
    auto got = ReadULEB128(c.bytes, 0);
    if (c.want == nullptr) {
      ASSERT_TRUE(got.ok()) << c.bytes.size();
      EXPECT_EQ(got->value, c.value);
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.bytes.size();
    // Is looks through wrapping: the reader returns ErrTrailingZero, which matches the ErrOverlong
    // in the table. The text check below tells the two apart.
    EXPECT_TRUE(base::Is(got.error(), *c.want)) << got.error().Text();
  }
  auto overlong = ReadULEB128(Bytes{0x80, 0x00}, 0);
  EXPECT_EQ(overlong.error().Text(),
            "overlong LEB128 encoding: trailing zero byte in unsigned LEB128");
}

TEST(Leb128, SignedAcceptsLongForms) {
  auto zero = ReadSLEB128(Bytes{0x80, 0x00}, 0);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->value, 0);
  EXPECT_EQ(zero->next, 2u);
  // Groups past bit 63 add nothing to the value, yet next must count all twelve bytes.
  auto eleven = ReadSLEB128(Repeat(0x80, 11, {0x00}), 0);
  ASSERT_TRUE(eleven.ok());
  EXPECT_EQ(eleven->next, 12u);
  EXPECT_TRUE(base::Is(ReadSLEB128(Bytes{0xff}, 0).error(), ErrUnexpectedEnd));
}

TEST(Leb128, Strings) {
  EXPECT_TRUE(base::Is(ReadString(Bytes{0x03, 0x61, 0x62}, 0).error(), ErrUnexpectedEnd));
  auto empty = ReadString(Bytes{0x00}, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->value, "");
  EXPECT_EQ(empty->next, 1u);
  // A length near 2^64 must not wrap the bounds check.
  EXPECT_FALSE(ReadString(Repeat(0xff, 9, {0x01, 0x61}), 0).ok());
}

TEST(Reader, ReadsAndStaysPutOnFailure) {
  Bytes three{1, 2, 3};
  Reader r(three);
  EXPECT_FALSE(r.ReadBytes(4).ok());
  EXPECT_FALSE(r.ReadBytes(-1).ok());
  EXPECT_EQ(r.Remaining(), 3u);
  // Starts at 1 only if both failed reads left the offset at 0.
  for (int i = 1; i <= 3; i++) EXPECT_EQ(*r.ReadByte(), i);
  EXPECT_TRUE(r.Done());
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_TRUE(base::Is(r.ReadByte().error(), ErrUnexpectedEnd));
}

TEST(Reader, LenPrefixedBytesKeepsOffsetPastLength) {
  Bytes data{0x05, 0x41, 0x42};
  Reader r(data);
  EXPECT_TRUE(base::Is(r.ReadLenPrefixedBytes().error(), ErrUnexpectedEnd));
  EXPECT_EQ(r.Remaining(), 2u);
  Bytes ok{0x02, 0x41, 0x42, 0x7f};
  Reader r2(ok);
  auto v = r2.ReadLenPrefixedBytes();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(Bytes(v->begin(), v->end()), (Bytes{0x41, 0x42}));
  // The byte after the string, 0x7f, reads as -1 only if the offset stopped right behind the two
  // bytes.
  EXPECT_EQ(*r2.ReadSLEB128(), -1);
}

TEST(Reader, Float64RoundTrip) {
  Bytes out;
  AppendFloat64(out, 1.5);
  // 1.5 is 0x3ff8000000000000, stored from its lowest byte up.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0xf8, 0x3f}));
  Reader r(out);
  EXPECT_EQ(*r.ReadFloat64(), 1.5);
  EXPECT_FALSE(Reader(ByteView(out).first(7)).ReadFloat64().ok());
}

}  // namespace
}  // namespace tavry::crdt::encoding
