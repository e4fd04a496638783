/*
 * Checks the uvarint readers against a table of byte sequences, then sends chosen values through
 * the writer and back. The table gives each input one expected status per reader, as the two part
 * ways on overlong forms. The second test ties the writer, UvarintSize and the minimal reader
 * together: all three must agree on the length.
 */
#include "base/uvarint.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavry::base {
namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> in;
  UvarintStatus any, minimal;  // what each reader makes of `in`
  // Compared just for a reader whose status is kOk, so the refused cases leave both fields at
  // zero.
  uint64_t value = 0;          // when read
  size_t size = 0;
};

// Every edge the readers' callers depend on: the document format refuses longer forms than
// needed, the store's record formats take them; both refuse values past 64 bits and cut input.
TEST(Uvarint, ReadersTakeAndRefuseTheSameFormsButTheLongerOnes) {
  using S = UvarintStatus;
  // For 300 the low group is 44, written 0xac with the continuation bit, and the next is 2: 44 + 2
  // * 128 = 300. In a tenth byte, the shift is 63, so 1 still fits and 2 overflows. An eleventh
  // byte of zero gets past the overflow check under kMinimal alone and ends as kOverlong.
  const Case cases[] = {
      {"zero", {0x00}, S::kOk, S::kOk, 0, 1},
      {"one byte", {0x7f, 0xff}, S::kOk, S::kOk, 127, 1},
      {"two bytes", {0xac, 0x02}, S::kOk, S::kOk, 300, 2},
      {"a zero group inside", {0x80, 0x80, 0x01}, S::kOk, S::kOk, 1u << 14, 3},
      {"longer zero", {0x80, 0x00}, S::kOk, S::kOverlong, 0, 2},
      {"longer one", {0x81, 0x80, 0x00}, S::kOk, S::kOverlong, 1, 3},
      {"the largest",
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},
       S::kOk,
       S::kOk,
       UINT64_MAX,
       10},
      {"past 64 bits in the tenth byte",
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       S::kOverflow,
       S::kOverflow},
      {"an eleventh byte",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       S::kOverflow,
       S::kOverflow},
      {"an eleventh zero byte",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       S::kOverflow,
       S::kOverlong},
      {"empty", {}, S::kEnd, S::kEnd},
      {"cut", {0x80, 0x80}, S::kEnd, S::kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty input begin equals end, so the reader must answer kEnd without reading a byte.
    const uint8_t* end = c.in.data() + c.in.size();
    uint64_t value = 0;
    size_t size = 0;
    EXPECT_EQ(DecodeUvarint<UvarintForms::kAny>(c.in.data(), end, &value, &size), c.any);
    if (c.any == S::kOk) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(DecodeUvarint<UvarintForms::kMinimal>(c.in.data(), end, &value, &size), c.minimal);
    if (c.minimal == S::kOk) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(ReadUvarint<UvarintForms::kAny>(c.in).has_value(), c.any == S::kOk);
  }
}

TEST(Uvarint, WritersEmitTheMinimalFormEveryReaderTakes) {
  // The values sit at length changes: 127 takes one byte and 128 two, and (1 << 63) - 1 has 63
  // bits for nine bytes where 1 << 63 needs ten.
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{300},
                     uint64_t{1} << 35, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, UINT64_MAX}) {
    SCOPED_TRACE(v);
    // A byte already in the vector shows that the writer appends; the size check and subspan(1)
    // allow for it.
    std::vector<uint8_t> out{0xee};
    AppendUvarint(out, v);
    ASSERT_EQ(out.size(), 1 + UvarintSize(v));
    auto read = ReadUvarint<UvarintForms::kMinimal>(std::span(out).subspan(1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value, v);
    EXPECT_EQ(read->size, UvarintSize(v));
  }
}

}  // namespace
}  // namespace tavry::base
