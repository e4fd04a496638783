/*
 * Checks value metadata and value bytes in both directions. One table runs each value through the
 * encoder and both decoders, so the two reading paths are held to the same result on well-formed
 * data. The second test covers input where they part: the document path falls back to 0, the
 * change path reports an error or follows its own length rules.
 */
#include "crdt/columnar/value_meta.h"

#include <gtest/gtest.h>

namespace tavry::crdt::columnar {
namespace {

using encoding::Bytes;
using encoding::Reader;
using types::ScalarType;

ScalarValue Of(ScalarType t) { return ScalarValue::OfType(t); }
ScalarValue Uint(uint64_t n) { return types::NewUint(n); }
// Negative numbers travel as their 64-bit pattern, the form that ScalarValue::Number takes.
ScalarValue Signed(ScalarType t, int64_t n) {
  return ScalarValue::Number(t, static_cast<uint64_t>(n));
}
ScalarValue Float(double d) { return types::NewFloat64(d); }
ScalarValue Unknown(int code, const Bytes& b) {
  return ScalarValue::Unknown(static_cast<uint8_t>(code),
                              {reinterpret_cast<const char*>(b.data()), b.size()});
}

TEST(ValueMeta, WorkedForms) {
  struct Case {
    ScalarValue value;
    uint64_t meta;
    Bytes bytes;
  };
  // In each metadata number the low hex digit is the type code and the rest is the byte length.
  // Int 64 needs two bytes, C0 00, because a lone 0x40 has the sign bit of signed LEB128 set and
  // would read as -64. Counter 1000 splits into 0x68 and 7, giving E8 07. The bits of 1.5 are
  // 0x3FF8 followed by zeros, stored lowest byte first. 0x2C is two bytes of code 12.
  const Case cases[] = {
      {Of(ScalarType::kNull), 0x00, {}},
      {Of(ScalarType::kFalse), 0x01, {}},
      {Of(ScalarType::kTrue), 0x02, {}},
      {Uint(0), 0x13, {0x00}},
      {Uint(300), 0x23, {0xAC, 0x02}},
      {Signed(ScalarType::kInt, -1), 0x14, {0x7F}},
      {Signed(ScalarType::kInt, 64), 0x24, {0xC0, 0x00}},
      {Float(1.5), 0x85, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {types::NewStr("abc"), 0x36, {0x61, 0x62, 0x63}},
      {types::NewStr(""), 0x06, {}},
      {types::NewBytes(Bytes{}), 0x07, {}},
      {Signed(ScalarType::kCounter, 1000), 0x28, {0xE8, 0x07}},
      {Signed(ScalarType::kTimestamp, 0), 0x19, {0x00}},
      {Unknown(12, {1, 2}), 0x2C, {1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeValueMeta(c.value), c.meta) << c.value.String();
    Bytes bytes;
    AppendValueData(bytes, c.value);
    EXPECT_EQ(bytes, c.bytes) << c.value.String();
    EXPECT_TRUE(DecodeValueFromMeta(c.meta, bytes).Equal(c.value)) << c.value.String();

    // The change path reads the same value from a metadata column and a value column.
    auto meta_col = encoding::NewRLEEncoderUint64();
    meta_col.AppendValue(c.meta);
    Bytes metas = meta_col.Finish();
    auto dec = encoding::NewRLEDecoderUint64(metas);
    Reader values(bytes);
    auto read = DecodeValue(dec, values);
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_TRUE(read->Equal(c.value)) << c.value.String();
    // Nothing may be left over, or the next value in a real column would start at the wrong byte.
    EXPECT_TRUE(values.Done());
  }
}

TEST(ValueMeta, LenientDocumentPathAndStrictChangePath) {
  // A document float with fewer than 8 bytes reads as 0; a malformed uint as 0.
  EXPECT_EQ(DecodeValueFromMeta(0x35, Bytes{1, 2, 3}).Float64(), 0.0);
  // Both bytes have the continuation bit set, so the number never ends.
  EXPECT_EQ(DecodeValueFromMeta(0x23, Bytes{0x80, 0x80}).Uint(), 0u);

  // Runs DecodeValue on a single metadata entry and reports through `left` how many value bytes
  // were not consumed.
  auto read = [](uint64_t meta, Bytes values_bytes, size_t* left) {
    auto enc = encoding::NewRLEEncoderUint64();
    enc.AppendValue(meta);
    Bytes metas = enc.Finish();
    auto dec = encoding::NewRLEDecoderUint64(metas);
    Reader values(values_bytes);
    auto got = DecodeValue(dec, values);
    *left = values.Remaining();
    return got;
  };
  size_t left = 0;
  // A change float whose metadata says length 0 still takes 8 bytes.
  auto f = read(0x05, Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 9}, &left);
  EXPECT_EQ(f->Float64(), 1.5);
  // Nine bytes went in and eight were taken, so the trailing 9 remains.
  EXPECT_EQ(left, 1u);
  // A uint with length 0 is 0 and reads nothing.
  EXPECT_EQ(read(0x03, Bytes{5}, &left)->Uint(), 0u);
  // The 5 is still there for whichever value comes next.
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(read(0x05, Bytes{1, 2}, &left).error().Text(),
            "reading float64 value: unexpected end of data");
  // 0x56 states five string bytes and only two exist. Both must still be unread afterwards, which
  // shows that the failed read did not move the reader.
  EXPECT_EQ(read(0x56, Bytes{1, 2}, &left).error().Text(),
            "reading string value: unexpected end of data");
  EXPECT_EQ(left, 2u);
  // 0x3D is length 3 with code 13, a code without a name, so the message carries the number.
  EXPECT_EQ(read(0x3D, Bytes{1}, &left).error().Text(),
            "reading unknown value type 13: unexpected end of data");
  // 0x80 announces another byte that is not there. Code 8 makes the message say counter rather
  // than int.
  EXPECT_EQ(read(0x28, Bytes{0x80}, &left).error().Text(),
            "reading counter value: unexpected end of data");
}

}  // namespace
}  // namespace tavry::crdt::columnar
