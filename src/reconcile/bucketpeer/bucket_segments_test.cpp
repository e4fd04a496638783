// A bucket that grew full, against the dev node with a small cap: writes moving on into new
// segments, discovery by a fresh client, the unions and where each chunk is read from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "cloudproto/service_codes.h"
#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/keyed_bucket_test_util.h"
#include "reconcile/bucketpeer/recording_conn_test_util.h"
#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using ::testing::ElementsAre;

constexpr int kCap = 1000;

vsync::ChunkKey Key(uint8_t note, uint8_t hash) {
  vsync::ChunkKey key;
  key.note.fill(note);
  key.hash.fill(hash);
  return key;
}
vsync::ChunkBytes Chunk(uint8_t fill) { return vsync::ChunkBytes(400, fill); }

class BucketSegmentsTest : public ::testing::Test {
 protected:
  BucketSegmentsTest() {
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    std::vector<std::string> args = devnode::testing::TlsArgs(pki_);
    args.insert(args.end(), {"--bucket-cap", std::to_string(kCap)});
    node_ = std::make_unique<devnode::testing::DevNode>(std::move(args));
  }
  ~BucketSegmentsTest() override { unsetenv("TAVRY_CLOUD_CA"); }

  // A client of the test bucket armed with the segments `seen` knows; its requests kept in
  // `*sent` when given.
  std::unique_ptr<CloudBlobPeer> Client(SegmentsSeen& seen, RecordingConn** sent = nullptr) {
    auto conn = wsconn::DialCloudMode(node_->Address("tls"),
                                      static_cast<char>(cloudproto::Service::kBucket));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    auto recording = std::make_unique<RecordingConn>(*std::move(conn));
    if (sent != nullptr) *sent = recording.get();
    auto link = std::make_shared<BlobLink>(std::move(recording), node_->Address("tls"));
    auto client = std::make_unique<CloudBlobPeer>(std::move(link), KeyedTestBucket(9, true));
    ArmSegments(*client, seen, nullptr);
    return client;
  }
  // Five chunks of 400 bytes, two to a bucket under the cap: the bucket, segments 1 and 2.
  void Fill(CloudBlobPeer& client) {
    for (uint8_t i = 1; i <= 5; ++i) ASSERT_TRUE(client.Put(Key(i, i), Chunk(i)).ok()) << int(i);
  }

  wsconn::TestPki pki_;
  std::unique_ptr<devnode::testing::DevNode> node_;
};

TEST_F(BucketSegmentsTest, AFullBucketMovesOnAndAFreshClientFindsTheSegments) {
  SegmentsSeen seen;
  auto writer = Client(seen);
  ASSERT_TRUE(node_->ready());
  Fill(*writer);
  EXPECT_EQ(writer->SegmentCount(), 2);

  // Another process knows nothing: discovery appends 1 and 2 and stops at the empty 3.
  SegmentsSeen fresh;
  RecordingConn* sent = nullptr;
  auto reader = Client(fresh, &sent);
  base::Result<vsync::BucketManifest> manifest = reader->ManifestHeaded();
  ASSERT_TRUE(manifest.ok()) << manifest.error().Text();
  EXPECT_EQ(reader->SegmentCount(), 2);
  EXPECT_EQ(fresh.Seen(reader->bucket().rendezvous), 2);
  EXPECT_EQ(manifest->keys.size(), 5u);
  EXPECT_THAT(sent->TakeKinds(),
              ElementsAre("digest", "digest", "digest", "manifest", "manifest", "manifest"));
  // The next client arms both at once and asks no further segment than the third.
  auto again = Client(fresh, &sent);
  EXPECT_EQ(again->SegmentCount(), 2);
  ASSERT_TRUE(again->Digest().ok());
  std::vector<std::string> kinds = sent->TakeKinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "digest"), 4);  // probe of 3, then 3 members
}

// The segment a discovery found empty is probed again by the client's next one, which finds
// what another client has written there since.
TEST_F(BucketSegmentsTest, ASegmentFoundEmptyIsFoundOnceAnotherClientWritesIt) {
  SegmentsSeen seen;
  auto writer = Client(seen);
  ASSERT_TRUE(node_->ready());
  Fill(*writer);
  SegmentsSeen elsewhere;
  auto reader = Client(elsewhere);
  ASSERT_TRUE(reader->Digest().ok());
  ASSERT_EQ(reader->SegmentCount(), 2);
  // Segment 2 fills up and the writer moves on into segment 3.
  ASSERT_TRUE(writer->Put(Key(6, 6), Chunk(6)).ok());
  ASSERT_TRUE(writer->Put(Key(7, 7), Chunk(7)).ok());
  ASSERT_EQ(writer->SegmentCount(), 3);

  base::Result<vsync::BucketManifest> manifest = reader->ManifestHeaded();
  ASSERT_TRUE(manifest.ok()) << manifest.error().Text();
  EXPECT_EQ(reader->SegmentCount(), 3);
  EXPECT_EQ(elsewhere.Seen(reader->bucket().rendezvous), 3);
  EXPECT_EQ(manifest->keys.size(), 7u);
  EXPECT_EQ(&reader->HolderOf(Key(7, 7)), &reader->WriteTo(Key(8, 8)));
}

TEST_F(BucketSegmentsTest, TheUnionsListEachKeyOnceAndReadFromItsHolder) {
  SegmentsSeen seen;
  auto writer = Client(seen);
  ASSERT_TRUE(node_->ready());
  Fill(*writer);
  // The same key written straight into segment 2 as well: the bucket's copy counts.
  auto seg2 = std::make_unique<CloudBlobPeer>(writer->link(), [&] {
    BucketId b = KeyedTestBucket(9, true);
    b.key = vsync::SegmentKey(*b.key, 2);
    b.rendezvous = cp::Rendezvous{vsync::BucketID(b.admin_pub, b.key->ID())};
    return b;
  }());
  ASSERT_TRUE(seg2->Put(Key(1, 1), Chunk(1)).ok());

  RecordingConn* sent = nullptr;
  auto reader = Client(seen, &sent);
  base::Result<vsync::BucketManifest> manifest = reader->ManifestHeaded();
  ASSERT_TRUE(manifest.ok()) << manifest.error().Text();
  EXPECT_THAT(manifest->keys[Key(1, 1).note], ElementsAre(Key(1, 1)));
  EXPECT_EQ(&reader->HolderOf(Key(1, 1)), reader.get());
  EXPECT_EQ(manifest->heads.size(), manifest->keys.size());

  // The digest is the XOR of the members'.
  vsync::Hash32 xored{};
  base::Result<vsync::Hash32> whole = reader->Digest();
  ASSERT_TRUE(whole.ok());
  for (int n = 0; n <= 2; ++n) {
    BucketId b = KeyedTestBucket(9, true);
    b.key = vsync::SegmentKey(*b.key, n);
    b.rendezvous = cp::Rendezvous{vsync::BucketID(b.admin_pub, b.key->ID())};
    auto one = CloudBlobPeer(writer->link(), std::move(b)).Digest();
    ASSERT_TRUE(one.ok());
    for (size_t i = 0; i < xored.size(); ++i) xored[i] ^= (*one)[i];
  }
  EXPECT_EQ(*whole, xored);

  // Five keys: two in segment 1 (3 and 4), one in the bucket, two nowhere: one request to
  // segment 1 and one to the bucket, the answers in the order asked.
  sent->TakeRequests();
  const std::vector<vsync::ChunkKey> asked = {Key(3, 3), Key(9, 9), Key(1, 1), Key(4, 4),
                                              Key(8, 8)};
  base::Result<std::vector<vsync::ChunkBytes>> got = reader->GetMany(asked);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_THAT(*got,
              ElementsAre(Chunk(3), vsync::ChunkBytes{}, Chunk(1), Chunk(4), vsync::ChunkBytes{}));
  std::vector<std::string> kinds = sent->TakeKinds();
  EXPECT_THAT(kinds, ElementsAre("getmany", "getmany"));
}

TEST_F(BucketSegmentsTest, AnUnsegmentedClientAsksNoSegment) {
  RecordingConn* sent = nullptr;
  auto conn =
      wsconn::DialCloudMode(node_->Address("tls"), static_cast<char>(cloudproto::Service::kBucket));
  ASSERT_TRUE(conn.ok());
  auto recording = std::make_unique<RecordingConn>(*std::move(conn));
  sent = recording.get();
  CloudBlobPeer plain(std::make_shared<BlobLink>(std::move(recording), node_->Address("tls")),
                      KeyedTestBucket(9, true));
  ASSERT_TRUE(plain.Put(Key(1, 1), Chunk(1)).ok());
  EXPECT_EQ(&plain.WriteTo(Key(2, 2)), &plain);
  ASSERT_TRUE(plain.Digest().ok());
  ASSERT_TRUE(plain.ManifestHeaded().ok());
  std::vector<cp::BlobReq> reqs = sent->TakeRequests();
  for (const cp::BlobReq& req : reqs) {
    if (req.kind == "challenge") continue;
    EXPECT_EQ(req.rendezvous, plain.bucket().key->ID()) << req.kind;
  }
  // Past the cap it fails with the node's text: it has nowhere to move on to.
  ASSERT_TRUE(plain.Put(Key(2, 2), Chunk(2)).ok());
  base::Result<void> full = plain.Put(Key(3, 3), Chunk(3));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().Text(), kBucketFull);
}

}  // namespace
}  // namespace tavry::reconcile
