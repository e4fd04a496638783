/*
 * Holds the encoder and decoder to bytes made by Go, then feeds the decoder bodies that are cut,
 * forged or of another type. The Go vectors are kept as hex and compared in both directions
 * against values built with List, Signed and the sample record's helpers. The malformed bodies are
 * put together from messages by Body and DefineT, and the exact error text is compared where it
 * matters which check answers. The last tests cover the limits on counts and on values made, and
 * types that do not match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "gob/decoder.h"
#include "gob/encoder.h"
#include "gob/record_test_util.h"
#include "gob/wire.h"

namespace tavry::gob {
namespace {

// Bodies made by Go 1.19's encoding/gob with a fresh encoder in a fresh process
// (tools/gobvec: `go run . NAME`).
constexpr const char* kGoT = "15ff81030101015401ff82000101010141010400000005ff82010e00";
constexpr const char* kGoEmpty = "11ff8103010105456d70747901ff8200000003ff8200";
constexpr const char* kGoZero =
    "7dff810301010653616d706c6501ff8200010a01044b696e64010c0001044e6f746501ff840001044b65797301"
    "ff8a0001064368756e6b7301ff8c0001084d616e696665737401ff8e0001054772616e7401ff900001064f6666"
    "736574010400010352657601060001054c6172676501ff9200010446756c6c010200000016ff83010101064e6f"
    "7465494401ff840001060120000024ff89020101155b5d636c6f756470726f746f2e4368756e6b4b657901ff8a"
    "0001ff8600002aff85030101084368756e6b4b657901ff8600010201044e6f746501ff840001044861736801ff"
    "8800000019ff87010101095b33325d75696e743801ff880001060140000017ff8b020101095b5d5b5d75696e74"
    "3801ff8c00010a00003dff8d0401012b6d61705b636c6f756470726f746f2e4e6f746549445d5b5d636c6f7564"
    "70726f746f2e4368756e6b4b657901ff8e0001ff8401ff8a00002eff8f030101054772616e7401ff9000010301"
    "03507562010a0001044361707301060001054669786564010200000013ff91020101055b5d696e7401ff920001"
    "04000015ff8202100000000000000000000000000000000000";
constexpr const char* kGoFull =
    "7dff810301010653616d706c6501ff8200010a01044b696e64010c0001044e6f746501ff840001044b65797301"
    "ff8a0001064368756e6b7301ff8c0001084d616e696665737401ff8e0001054772616e7401ff900001064f6666"
    "736574010400010352657601060001054c6172676501ff9200010446756c6c010200000016ff83010101064e6f"
    "7465494401ff840001060120000024ff89020101155b5d636c6f756470726f746f2e4368756e6b4b657901ff8a"
    "0001ff8600002aff85030101084368756e6b4b657901ff8600010201044e6f746501ff840001044861736801ff"
    "8800000019ff87010101095b33325d75696e743801ff880001060140000017ff8b020101095b5d5b5d75696e74"
    "3801ff8c00010a00003dff8d0401012b6d61705b636c6f756470726f746f2e4e6f746549445d5b5d636c6f7564"
    "70726f746f2e4368756e6b4b657901ff8e0001ff8401ff8a00002eff8f030101054772616e7401ff9000010301"
    "03507562010a0001044361707301060001054669786564010200000013ff91020101055b5d696e7401ff920001"
    "040000fe027aff8201076765746d616e79011070777eff85ff8cff93ff9affa1ffa8ffafffb6ffbdffc4ffcbff"
    "d2ffd90102011001080f161d242b323940474e555c636a0120020910171e252c333a41484f565d646b7279ff80"
    "ff87ff8eff95ff9cffa3ffaaffb1ffb8ffbfffc6ffcdffd4ffdb000110ff90ff97ff9effa5ffacffb3ffbaffc1"
    "ffc8ffcfffd6ffddffe4ffebfff2fff90120ff91ff98ff9fffa6ffadffb4ffbbffc2ffc9ffd0ffd7ffdeffe5ff"
    "ecfff3fffa01080f161d242b323940474e555c636a000102067365616c6564fe012ceeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee010110030a11181f262d343b424950575e656c010110050c131a"
    "21282f363d444b525960676e0120060d141b222930373e454c535a61686f767dff84ff8bff92ff99ffa0ffa7ff"
    "aeffb5ffbcffc3ffcaffd1ffd8ffdf0001010370756201ffc801010001fa023ee3f6099501f8ffffffffffffff"
    "ff01030001ff80010100";
// A newer peer's record: Sample's Kind, Note, Keys and Full among fields of every other kind
// (float, nested struct of maps of arrays, a self-marshalled time, complex, map, pointer).
constexpr const char* kGoWider =
    "79ff8103010105576964657201ff8200010a0105457874726101080001044b696e64010c0001044465657001ff"
    "840001044e6f746501ff8c0001045768656e01ff8e00010443706c78010e0001044b65797301ff940001054e61"
    "6d657301ff9600010446756c6c0102000108547261696c696e6701ff8400000020ff8303010105496e6e657201"
    "ff8400010201015801ff8a00010159010800000022ff89020101135b5d6d61705b737472696e675d5b325d696e"
    "7401ff8a0001ff8800000fff87040102ff8800010c01ff8600000eff85010102ff860001040104000016ff8b01"
    "0101064e6f7465494401ff8c0001060120000010ff8d0501010454696d6501ff8e00000024ff93020101155b5d"
    "636c6f756470726f746f2e4368756e6b4b657901ff940001ff9000002aff8f030101084368756e6b4b657901ff"
    "9000010201044e6f746501ff8c0001044861736801ff9200000019ff91010101095b33325d75696e743801ff92"
    "000106014000001fff950401010f6d61705b737472696e675d626f6f6c01ff9600010c01020000fffcff8201fe"
    "044001076765746d616e7901010101016102020301fef03f00011070777eff85ff8cff93ff9affa1ffa8ffafff"
    "b6ffbdffc4ffcbffd2ffd9010f010000000edce5e80000000005ffff01fef03ffef0bf0102011001080f161d24"
    "2b323940474e555c636a0120020910171e252c333a41484f565d646b7279ff80ff87ff8eff95ff9cffa3ffaaff"
    "b1ffb8ffbfffc6ffcdffd4ffdb000110ff90ff97ff9effa5ffacffb3ffbaffc1ffc8ffcfffd6ffddffe4ffebff"
    "f2fff90120ff91ff98ff9fffa6ffadffb4ffbbffc2ffc9ffd0ffd7ffdeffe5ffecfff3fffa01080f161d242b32"
    "3940474e555c636a00010101780101010102fe08400000";

std::string Bytes(const char* hex) {
  auto bytes = base::FromHex(hex);
  EXPECT_TRUE(bytes.has_value());
  return std::string(bytes->begin(), bytes->end());
}

// Results are compared as hex so that a failure prints in the same form as the vectors above.
std::string HexOf(const std::string& bytes) {
  return base::Hex(base::ByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The kind is not set here, so these records rely on kStruct being what a new Type starts with;
// Take refuses a record of any other kind.
Type StructOf(std::string name, std::vector<Field> fields) {
  Type type;
  type.name = std::move(name);
  type.fields = std::move(fields);
  return type;
}

// Static, because the tables and fields below keep references and pointers to types and not copies
// of them.
const Type& TRecord() {
  static const Type type = StructOf("T", {{"A", &IntType()}});
  return type;
}

const Type& EmptyRecord() {
  static const Type type = StructOf("Empty", {});
  return type;
}

TEST(GobVectors, OurBytesEqualGosBothWays) {
  struct Case {
    const char* name;
    // A reference, so the type must outlive the table; the functions that supply it return
    // statics.
    const Type& type;
    Value value;
    const char* go;
  };
  const Case cases[] = {
      {"one int", TRecord(), List({Signed(7)}), kGoT},
      {"no fields", EmptyRecord(), List({}), kGoEmpty},
      {"all zero", SampleRecord(), ZeroOf(SampleRecord()), kGoZero},
      {"every field", SampleRecord(), FullSample(), kGoFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = Encode(c.type, c.value);
    ASSERT_TRUE(body.ok()) << body.error().Text();
    // The whole body has to match, definitions included, so a change in the order in which types
    // get their ids fails here even if our own decoder could still read the result.
    EXPECT_EQ(HexOf(*body), c.go);
    auto back = Decode(Bytes(c.go), c.type);
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_TRUE(*back == c.value);
  }
}

TEST(GobVectors, FieldsOursLacksAreSkippedAndMissingOnesStayZero) {
  auto got = Decode(Bytes(kGoWider), SampleRecord());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // The wanted value starts as all zeros and takes just the shared fields from the full sample. A
  // field read into the wrong place, or a skip that stops a byte early, would make the two differ.
  Value want = ZeroOf(SampleRecord());
  Value full = FullSample();
  for (size_t field : {0, 1, 2, 9})
    want.items[field] = full.items[field];  // Kind, Note, Keys, Full
  EXPECT_TRUE(*got == want);
}

// The length byte 0x15 is 21: two bytes of type id, one of delta, 17 of Note and one end marker.
// Note is field 1 and deltas count from -1, so its delta is 2. The type id 65 is sent as a signed
// number, doubled to 130 or 0x82, and needs the count byte ff because it is above 127.
TEST(GobEncode, ZeroValuesOfBasicFieldsAreLeftOutButArraysAreSent) {
  auto body = Encode(SampleRecord(), ZeroOf(SampleRecord()));
  ASSERT_TRUE(body.ok());
  // The value message: its length, its type id (2 bytes), Note's delta and 17 bytes, the end.
  EXPECT_EQ(HexOf(body->substr(body->size() - 22)), "15ff8202100000000000000000000000000000000000");
}

TEST(GobEncode, RefusesValuesThatDoNotFitTheirType) {
  Value short_note = FullSample();
  // Leaves 15 bytes where the array's type asks for 16.
  short_note.items[1].s.pop_back();
  Value wide_caps = FullSample();
  // 256 is the first number that does not fit in 8 bits.
  wide_caps.items[5].items[1].u = 256;
  Value missing_field = FullSample();
  // The value now has one item fewer than the record has fields, so items and fields can no longer
  // be paired by index.
  missing_field.items.pop_back();
  for (const Value& bad : {short_note, wide_caps, missing_field}) {
    EXPECT_FALSE(Encode(SampleRecord(), bad).ok());
  }
}

// Builds a body by hand: each message is given without its length prefix.
std::string Body(const std::vector<std::string>& messages) {
  std::string body;
  for (const std::string& message : messages) {
    // The prefix counts the message alone and not itself, which is what the decoder's Bytes()
    // expects to find.
    PutUint(body, message.size());
    body += message;
  }
  return body;
}

// The id goes in twice: negated at the front, where a negative number marks the message as a
// definition, and as it is inside the description. The rest of the description stays the same, so
// calls with different ids define types that differ in nothing else.
std::string DefineT(int64_t id) {
  std::string message;
  PutInt(message, -id);
  message += Bytes("030101015401");
  PutInt(message, id);
  message += Bytes("0001010101410104000000");
  return message;
}

TEST(GobDecode, RefusesMalformedBodiesWithoutReadingPastThem) {
  std::string t = Bytes(kGoT);
  std::string def = DefineT(65);
  std::string nested;  // T with a field N of type T, which ours lacks, sent 40 deep
  PutInt(nested, -65);
  nested += Bytes("030101015401");
  PutInt(nested, 65);
  nested += Bytes("00010201014101040001014e01");
  PutInt(nested, 65);
  nested += Bytes("000000");
  // Each 02 is a delta from -1 to field 1, which is N, and so opens one more T; the 41 zeros would
  // close the outer T and the 40 inside it. The outer value is at depth 0 and the first N at depth
  // 1, so the 32nd N is the one refused and the zeros are never reached.
  std::string deep = Bytes("ff82") + std::string(40, '\x02') + std::string(41, '\0');
  std::string many;
  // The ids run from 65 to 321, all different, so the limit on definitions is met and not the
  // check for a repeated id. The first 256 are taken and the 257th is refused, before any value is
  // looked for.
  for (int64_t id = 65; id < 65 + 257; ++id) many += Body({DefineT(id)});
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // The texts also fix where an error arises. The nine-byte number is read into our field A and so
  // carries the prefix "A: ", while the nesting error comes from a field being skipped and has no
  // field name in front. In the nine-byte case f7 is the count byte, which holds the count
  // negated: 256 - 247 = 9.
  const Case cases[] = {
      {"empty body", "", "gob: the body ends before its value"},
      {"message longer than the body", Bytes("7fff82"), "gob: 127 bytes claimed where 2 are left"},
      {"empty message", Bytes("00"), "gob: an empty message"},
      {"type defined twice", Body({def, def, Bytes("ff8200")}), "gob: type id 65 defined twice"},
      {"well-known id redefined", Body({DefineT(6)}), "gob: a definition of type id -6"},
      {"value of an unknown type", Body({Bytes("ff8200")}), "gob: unknown type id 65"},
      {"value of a basic type", Body({Bytes("0c0161")}), "gob: the body's type does not fit T"},
      {"field past its type", Body({def, Bytes("ff82020e00")}),
       "gob: a field number past its type"},
      {"bytes after the value", t + Bytes("00"), "gob: 1 bytes after the value"},
      {"number of nine bytes", Body({def, Bytes("ff8201f7010203040506070809")}),
       "A: gob: a number of 9 bytes"},
      {"nesting past the limit", Body({nested, deep}), "gob: values nest deeper than 32"},
      {"257 definitions", many, "gob: more than 256 type definitions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Decode(c.body, TRecord());
    // Must be an ASSERT, since the next line reads an error that exists only if decoding failed.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST(GobDecode, EveryCutOfAValidBodyFailsCleanly) {
  std::string full = Bytes(kGoFull);
  // The whole body is left out, as n stops one short of its size. Some cuts fall exactly between
  // two messages, where what is left is well formed but holds no value; those have to fail as
  // well.
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_FALSE(Decode(full.substr(0, n), SampleRecord()).ok()) << n;
  }
}

TEST(GobDecode, CountsAreCheckedAgainstTheBytesLeft) {
  Value sample = FullSample();
  sample.items[1].s.assign(16, '\0');  // a zero Note costs exactly 17 bytes
  std::string full = *Encode(SampleRecord(), sample);
  const std::string value_start = Bytes("ff8201076765746d616e79");  // id, Kind "getmany"
  // The type definitions come first in the body, so the value is found by its opening bytes and
  // not by a fixed offset. If the sample's Kind changes, the pattern has to change with it.
  size_t at = full.find(value_start);
  ASSERT_NE(at, std::string::npos);
  // Keys' count of 2 (after Kind, Note's delta and 17 bytes, and Keys' delta) claims 2^32.
  size_t count_at = at + value_start.size() + 1 + 17 + 1;
  // Guards the offset worked out above: if the layout shifts, the test stops here and does not
  // overwrite some other byte.
  ASSERT_EQ(full[count_at], '\x02');
  std::string claimed = full;
  // fb announces five bytes, and 01 00 00 00 00 is 2^32. One byte becomes six while the message's
  // own length prefix stays as it was, so the message now ends five bytes early. The count is read
  // well before that point, so its error comes first.
  claimed.replace(count_at, 1, Bytes("fb0100000000"));
  auto got = Decode(claimed, SampleRecord());
  ASSERT_FALSE(got.ok());
  // Just a part of the text is compared, because the rest depends on how many bytes happen to be
  // left.
  EXPECT_NE(got.error().Text().find("items claimed where"), std::string::npos);
}

TEST(GobDecode, WideValuesOfFewBytesAreRefusedByTheBudget) {
  // A hundred thousand empty Grants in a slice cost a byte each but hold four values each.
  Type grants;
  // The record below points at this local and this local points into the sample record, so both
  // must stay alive until the last Decode.
  grants.kind = Kind::kSlice;
  grants.spelling = "[]cloudproto.Grant";
  grants.elem = SampleRecord().fields[5].type;
  const Type record = StructOf("Grants", {{"List", &grants}});
  // The message is a little over 100,000 bytes, which gives a budget of about 204,000 values,
  // while 100,000 Grants of weight 4 need 400,000. The count alone would pass, since there is a
  // byte for each item.
  Value value = List({List(std::vector<Value>(100000, ZeroOf(*grants.elem)))});
  auto body = Encode(record, value);
  ASSERT_TRUE(body.ok());
  auto got = Decode(*body, record);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "List: gob: the body holds more values than its size allows");
  // With 1,000 Grants the budget is about 6,100 and 4,000 are needed, so the fixed part of the
  // budget lets a short list of empty records through.
  value.items[0].items.resize(1000);
  EXPECT_TRUE(Decode(*Encode(record, value), record).ok());
}

TEST(GobDecode, TypeMismatchesAreErrors) {
  const Type as_string = StructOf("T", {{"A", &StringType()}});
  // The body's A is a signed integer. Its value 7 would fit in 8 bits, but signed and unsigned
  // have different type ids and are not converted into each other.
  const Type as_u8 = StructOf("T", {{"A", &UintType(8)}});
  // Differs from the body's type in its one field name, so nothing matches; the shared record name
  // T does not help, as records are matched by their fields.
  const Type unrelated = StructOf("T", {{"B", &IntType()}});
  auto got = Decode(Bytes(kGoT), as_string);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "A: gob: the body's type does not fit a string");
  EXPECT_FALSE(Decode(Bytes(kGoT), as_u8).ok());
  got = Decode(Bytes(kGoT), unrelated);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "gob: no field of the body's type matches T");
}

}  // namespace
}  // namespace tavry::gob
