/*
 * Holds the C++ records to the bytes Go gives for the same values, looked up by name through
 * GoldenHex. CheckAgainstGo takes a record type through both directions, once filled and once at
 * its defaults, and the first test calls it for one type after another. The later tests cover what
 * equal bytes can't show: vectors whose fields differ from ours, a body that belongs to another
 * record, and a request over the size cap, written to a FakeConn.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/crypto.h"
#include "cloudproto/bucket_records.h"
#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/golden_test_util.h"
#include "cloudproto/message.h"
#include "cloudproto/node_records.h"
#include "cloudproto/pair_records.h"
#include "cloudproto/recovery_records.h"
#include "gob/filled_test_util.h"

namespace tavry::cloudproto {
namespace {

std::string Unhex(std::string_view hex) {
  auto bytes = base::FromHex(std::string(hex));
  EXPECT_TRUE(bytes.has_value());
  // EXPECT only records the failure and goes on, so bad hex must still return something without
  // reading an optional that holds nothing.
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

std::string Hex(const std::string& bytes) {
  return base::Hex(base::ByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Our bytes equal Go's for the record filled and at zero, and Go's bytes read back as the same
// record.
template <typename R>
void CheckAgainstGo(std::string_view name) {
  const gob::Record<R>& record = R::Gob();
  // The filled value is built from the record's own type, so a newly bound member is covered with
  // no change here. Turning it into R and back must give the same value, which fails when a
  // binding drops what it was given.
  const gob::Value filled = gob::Filled(record.type());
  const R full = record.FromValue(filled);
  EXPECT_TRUE(record.ToValue(full) == filled) << name << ": a member lost its value";
  for (const auto& [vector, value] :
       {std::pair{std::string(name), full}, std::pair{std::string(name) + ".zero", R{}}}) {
    SCOPED_TRACE(vector);
    std::string_view go = GoldenHex(vector);
    // A fatal assertion returns from this helper alone: a name without a vector ends the checks of
    // this record, and the calling test goes on with the next one.
    ASSERT_FALSE(go.empty()) << "no Go vector";
    auto body = gob::EncodeRecord(value);
    ASSERT_TRUE(body.ok()) << body.error().Text();
    EXPECT_EQ(Hex(*body), go);
    auto back = gob::DecodeRecord<R>(Unhex(go));
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_TRUE(*back == value);
  }
}

TEST(RelayRecords, EveryRecordEqualsGosBytesBothWays) {
  CheckAgainstGo<ChunkKey>("ChunkKey");
  CheckAgainstGo<ChunkHead>("ChunkHead");
  CheckAgainstGo<MuxHello>("MuxHello");
  CheckAgainstGo<MuxHelloResp>("MuxHelloResp");
  CheckAgainstGo<PokeReq>("PokeReq");
  CheckAgainstGo<PokeResp>("PokeResp");
  CheckAgainstGo<AnnounceReq>("AnnounceReq");
  CheckAgainstGo<AnnounceResp>("AnnounceResp");
  CheckAgainstGo<PeerInfo>("PeerInfo");
  CheckAgainstGo<PresenceReq>("PresenceReq");
  CheckAgainstGo<PresenceResp>("PresenceResp");
  CheckAgainstGo<LookupReq>("LookupReq");
  CheckAgainstGo<LookupResp>("LookupResp");
  CheckAgainstGo<PushName>("PushName");
  CheckAgainstGo<PushReq>("PushReq");
  CheckAgainstGo<PushResp>("PushResp");
  CheckAgainstGo<RecoveryReq>("RecoveryReq");
  CheckAgainstGo<RecoveryPart>("RecoveryPart");
  CheckAgainstGo<RecoveryLink>("RecoveryLink");
  CheckAgainstGo<RecoveryResp>("RecoveryResp");
  CheckAgainstGo<PairHostResp>("PairHostResp");
  CheckAgainstGo<PairInvite>("PairInvite");
  CheckAgainstGo<PairAcceptReq>("PairAcceptReq");
  CheckAgainstGo<PairJoinReq>("PairJoinReq");
  CheckAgainstGo<PairJoinResp>("PairJoinResp");
  CheckAgainstGo<BucketGrant>("BucketGrant");
  CheckAgainstGo<BlobReq>("BlobReq");
  CheckAgainstGo<BlobResp>("BlobResp");
}

// tools/gobvec's key(first): bytes first+7k, then first+1+7k.
ChunkKey GoKey(int first) {
  ChunkKey key;
  // The cast keeps the low eight bits: with first = 0x90, index 15 gives 144 + 105 = 249, and an
  // index of 16 gives 256, stored as 0. For GoKey(1) the note starts 1, 8, 15 and the hash 2, 9,
  // 16.
  for (size_t k = 0; k < key.note.size(); ++k) key.note[k] = static_cast<uint8_t>(first + 7 * k);
  for (size_t k = 0; k < key.hash.size(); ++k) {
    key.hash[k] = static_cast<uint8_t>(first + 1 + 7 * k);
  }
  return key;
}

TEST(RelayRecords, APeersOtherFieldsAreSkippedAndMissingOnesStayZero) {
  auto newer = gob::DecodeRecord<BlobResp>(Unhex(GoldenHex("other.BlobResp")));
  ASSERT_TRUE(newer.ok()) << newer.error().Text();
  BlobResp want;
  want.keys = {GoKey(1), GoKey(0x90)};
  want.err = "bucket is full";
  want.manifest[GoKey(3).note] = {GoKey(5)};
  want.full = true;
  want.size = -77;
  // Comparing the whole record also shows that members not set in want came out at their defaults.
  EXPECT_TRUE(*newer == want);

  auto push = gob::DecodeRecord<PushResp>(Unhex(GoldenHex("other.PushResp")));
  ASSERT_TRUE(push.ok()) << push.error().Text();
  EXPECT_EQ(push->err, "no pushes here");
  EXPECT_TRUE(push->unavailable);

  auto older = gob::DecodeRecord<BlobReq>(Unhex(GoldenHex("other.BlobReq")));
  ASSERT_TRUE(older.ok()) << older.error().Text();
  BlobReq old;
  old.kind = "getmany";
  old.rendezvous[0] = 1;
  old.rendezvous[1] = 2;
  old.rendezvous[2] = 3;
  old.keys = {GoKey(1)};
  EXPECT_TRUE(*older == old);
}

TEST(RelayRecords, ABodyOfAnotherRecordIsRefused) {
  auto got = gob::DecodeRecord<PokeReq>(Unhex(GoldenHex("BlobResp")));
  EXPECT_FALSE(got.ok());
}

TEST(RelayRecords, ATooLargeBucketRequestIsNamedByItsKindAndCounts) {
  BlobReq put;
  put.kind = "put";
  // The chunk alone uses up the whole allowance, so the kind and the encoding around it push the
  // body over the cap.
  put.chunk.assign(kMaxBody, 0xab);
  FakeConn out;
  auto err = WriteMsg(out, put);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(base::Is(err.error(), ErrFrameTooLarge));
  const std::string& text = err.error().Text();
  // Only the leading digits of the size are matched, which leaves the exact overhead of the
  // encoding open. The filled chunk member is still reported as 0 chunk(s), so that count doesn't
  // include it.
  EXPECT_TRUE(text.starts_with(
      "cloudproto: frame too large: a \"put\" request of 0 key(s) and 0 chunk(s) is 8389"))
      << text;
  EXPECT_TRUE(text.ends_with(" bytes, cap 8388608")) << text;
  // The request is refused before its first byte goes out. The same FakeConn can therefore carry
  // the next request, and the reader below finds that frame at the very start.
  EXPECT_TRUE(out.writes().empty());

  BlobReq get;
  get.kind = "get";
  ASSERT_TRUE(WriteMsg(out, get).ok());
  FakeConn in(out.Written());
  BlobReq back;
  ASSERT_TRUE(ReadMsgLimit(in, kMaxBody, back).ok());
  EXPECT_TRUE(back == get);
}

}  // namespace
}  // namespace tavry::cloudproto
