/*
 * Sends hand-built gob types and values through WriteMsg and ReadMsgLimit over a FakeConn, and
 * checks the bytes, the errors and how much was written or read. For a round trip, what one
 * FakeConn collected is fed to a second one, so no live peer is needed. The size cap is tested on
 * writing and on reading; Describe and ListPurpose are tested on their text alone.
 */
#include "cloudproto/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/list_purpose.h"
#include "gob/encoder.h"
#include "gob/record_test_util.h"

namespace tavry::cloudproto {
namespace {

using gob::Type;
using gob::Value;

// The spelling, with the namespace in front, is the name that the too-large error prints. Fields
// point at their types, so those types must outlive the result.
Type Record(std::string name, std::vector<gob::Field> fields) {
  Type type;
  type.name = name;
  type.spelling = "cloudproto." + name;
  type.fields = std::move(fields);
  return type;
}

const Type& Chunky() {
  static const Type type = Record("PutReq", {{"Chunk", &gob::BytesType()}});
  return type;
}

// A Chunky value whose body is exactly `size` bytes.
Value ChunkyOfBody(size_t size) {
  Value value = gob::List({gob::Text(std::string(size, 'x'))});
  // The type description and lengths add to the body, so each round takes off the excess: with 30
  // bytes of overhead, size 100 first encodes to 130 and the text becomes 100 + 100 - 130 = 70
  // bytes. A size below the overhead would wrap the unsigned sum.
  for (int round = 0; round < 4; ++round) {
    size_t got = gob::Encode(Chunky(), value)->size();
    if (got == size) break;
    value.items[0].s.resize(value.items[0].s.size() + size - got);
  }
  EXPECT_EQ(gob::Encode(Chunky(), value)->size(), size);
  return value;
}

TEST(RelayMessage, ABodyOfExactlyTheCapGoesThroughAndOneByteMoreIsRefusedUnwritten) {
  Value at_cap = ChunkyOfBody(kMaxBody);
  FakeConn out;
  ASSERT_TRUE(WriteMsg(out, Chunky(), at_cap).ok());
  ASSERT_EQ(out.writes().size(), 2u);
  // 8388608 is 0x00800000. The count 4 is needed because the literal begins with a zero byte.
  EXPECT_EQ(out.writes()[0], std::string("\x00\x80\x00\x00", 4));
  FakeConn in(out.Written());
  auto back = ReadMsgLimit(in, kMaxBody, Chunky());
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_TRUE(*back == at_cap);

  FakeConn refused;
  auto err = WriteMsg(refused, Chunky(), ChunkyOfBody(kMaxBody + 1));
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(base::Is(err.error(), ErrFrameTooLarge));
  EXPECT_EQ(err.error().Text(),
            "cloudproto: frame too large: a cloudproto.PutReq is 8388609 bytes, cap 8388608");
  EXPECT_TRUE(refused.writes().empty());
}

TEST(RelayMessage, ALengthOverTheLimitIsRefusedWithoutReadingTheBody) {
  // The length says 8388609, one over the limit; the bytes behind it would show in read() if they
  // were touched.
  FakeConn in(std::string("\x00\x80\x00\x01", 4) + std::string(100, 'x'));
  auto got = ReadMsgLimit(in, kMaxBody, Chunky());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error() == ErrFrameTooLarge);
  EXPECT_EQ(in.read(), 4u);
}

TEST(RelayMessage, ShortReadsReturnTheConnectionsError) {
  struct Case {
    const char* name;
    std::string input;
    const base::Error& error;
  };
  // Only an end before the first byte counts as a plain end of stream. The last case promises 9
  // body bytes and supplies 3.
  const Case cases[] = {
      {"nothing", "", base::ErrEndOfStream},
      {"half a length", std::string("\x00\x00", 2), base::ErrUnexpectedEnd},
      {"a cut body", std::string("\x00\x00\x00\x09", 4) + "abc", base::ErrUnexpectedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConn in(c.input);
    auto got = ReadMsgLimit(in, kMaxBody, Chunky());
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error() == c.error);
  }
}

TEST(RelayMessage, ARecordWithoutFieldsStillSendsItsDescription) {
  const Type hello = Record("MuxHello", {});
  FakeConn out;
  ASSERT_TRUE(WriteMsg(out, hello, gob::List({})).ok());
  // One write, the length and a body that is not empty.
  ASSERT_EQ(out.writes().size(), 1u);
  EXPECT_GT(out.writes()[0].size(), 4u);
  FakeConn in(out.Written());
  EXPECT_TRUE(ReadMsgLimit(in, kMaxBody, hello).ok());
}

TEST(RelayMessage, BucketMessagesAreDescribedByTheirCounts) {
  const Type key = Record("ChunkKey", {{"Hash", &gob::BytesType()}});
  Type keys;
  keys.kind = gob::Kind::kSlice;
  keys.elem = &key;
  Type chunks;
  chunks.kind = gob::Kind::kSlice;
  chunks.elem = &gob::BytesType();
  Type manifest;
  manifest.kind = gob::Kind::kMap;
  manifest.key = &gob::StringType();
  manifest.elem = &keys;
  const Type req =
      Record("BlobReq", {{"Kind", &gob::StringType()}, {"Keys", &keys}, {"Chunks", &chunks}});
  const Type resp = Record("BlobResp", {{"Chunks", &chunks}, {"Manifest", &manifest}});
  EXPECT_EQ(Describe(req, gob::ZeroOf(req)), "a \"\" request of 0 key(s) and 0 chunk(s)");
  Value get = gob::ZeroOf(req);
  // Items follow the order of the type's fields: 0 is Kind, 1 is Keys, 2 is Chunks.
  get.items[0].s = "get\n";
  get.items[2].items.resize(3);
  EXPECT_EQ(Describe(req, get), "a \"get\\n\" request of 0 key(s) and 3 chunk(s)");
  Value listing = gob::ZeroOf(resp);
  // Keys and elements share the map's item list, so 4 items make 2 notes.
  listing.items[1].items.resize(4);
  EXPECT_EQ(Describe(resp, listing), "a reply of 0 chunk(s) over 2 note(s) in the listing");
}

TEST(ListPurpose, JoinsTheKindAndBothByteStringsInHex) {
  // Each byte becomes two lower-case hex digits; an empty part still keeps its colon.
  EXPECT_EQ(ListPurpose("list-add", std::string("\x00\xab", 2), ""), "list-add:00ab:");
  EXPECT_EQ(ListPurpose("", "\xff", "\x10"), ":ff:10");
}

}  // namespace
}  // namespace tavry::cloudproto
