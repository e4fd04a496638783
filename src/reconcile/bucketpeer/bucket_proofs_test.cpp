// Armed bucket clients against the dev node over TLS: what each request carries, and what the
// node lets a device without the keys do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudproto/service_codes.h"
#include "devnode/devnode_process_test_util.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/bucketpeer/keyed_bucket_test_util.h"
#include "reconcile/bucketpeer/recording_conn_test_util.h"
#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::reconcile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const vsync::NoteID kNote{7, 7};
vsync::ChunkKey Key(uint8_t n) { return vsync::ChunkKey{kNote, vsync::Hash32{n}}; }
vsync::ChunkBytes Bytes(std::initializer_list<uint8_t> b) { return vsync::ChunkBytes(b); }

class BucketProofsTest : public ::testing::Test {
 protected:
  BucketProofsTest() { setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1); }
  ~BucketProofsTest() override { unsetenv("TAVRY_CLOUD_CA"); }

  void StartNode(std::vector<std::string> args = {}) {
    std::vector<std::string> all = devnode::testing::TlsArgs(pki_);
    all.insert(all.end(), args.begin(), args.end());
    node_ = std::make_unique<devnode::testing::DevNode>(std::move(all));
    ASSERT_TRUE(node_->ready());
  }
  std::unique_ptr<base::NetConn> DialB() {
    auto conn = wsconn::DialCloudMode(node_->Address("tls"),
                                      static_cast<char>(cloudproto::Service::kBucket));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    return conn.ok() ? *std::move(conn) : nullptr;
  }
  // A client of `bucket` on a link of its own whose requests `*seen` keeps.
  std::unique_ptr<CloudBlobPeer> Client(BucketId bucket, RecordingConn** seen = nullptr) {
    auto recording = std::make_unique<RecordingConn>(DialB());
    if (seen != nullptr) *seen = recording.get();
    auto link = std::make_shared<BlobLink>(std::move(recording), node_->Address("tls"));
    return std::make_unique<CloudBlobPeer>(std::move(link), std::move(bucket));
  }

  wsconn::TestPki pki_;
  std::unique_ptr<devnode::testing::DevNode> node_;
};

bool CarriesProofs(const cp::BlobReq& req) {
  return !req.proof.empty() || !req.admin_pub.empty() || !req.admin_proof.empty() ||
         !req.prev_admin_proof.empty() || !req.device_sig.empty() || !req.device_pub.empty();
}

TEST_F(BucketProofsTest, OneChallengePerLinkAndProofsOnlyOnSignedKinds) {
  StartNode();
  BucketId bucket = KeyedTestBucket(1, /*admin=*/true);
  bucket.device = {0xde, 0x71};
  bucket.device_priv = base::Ed25519FromSeed(TestSeedKey(1, 'd').span()).priv;
  RecordingConn* seen = nullptr;
  auto peer = Client(bucket, &seen);
  ASSERT_TRUE(peer->Notes().ok());
  ASSERT_TRUE(peer->Put(Key(1), Bytes({1, 2, 3})).ok());
  ASSERT_TRUE(peer->Keys(kNote).ok());
  ASSERT_TRUE(peer->Put(Key(2), Bytes({4})).ok());
  ASSERT_TRUE(peer->Forget({Key(2)}).ok());
  // The challenge was asked already: asking again sends nothing, and leaves a probe mark (the
  // challenge's own exchange never takes the short deadline) for the next request.
  peer->link()->MarkProbe();
  EXPECT_EQ(peer->link()->Challenge(), peer->link()->NonceHeld());
  EXPECT_TRUE(peer->link()->ProbePending());
  std::vector<cp::BlobReq> sent = seen->TakeRequests();
  std::vector<std::string> kinds;
  for (const cp::BlobReq& req : sent) kinds.push_back(req.kind);
  EXPECT_THAT(kinds, ElementsAre("notes", "challenge", "putmany", "keys", "putmany", "forget"));
  EXPECT_EQ(sent[1], cp::BlobReq{.kind = "challenge"}) << "with no other field";
  for (const cp::BlobReq& req : sent) {
    if (req.kind == "challenge") continue;
    SCOPED_TRACE(req.kind);
    EXPECT_EQ(req.rendezvous, cp::Rendezvous{bucket.key->ID()}) << "the rendezvous id, not rv";
    EXPECT_EQ(req.bucket_admin, bucket.admin_pub);
    const bool signed_kind = SignedKind(req.kind);
    EXPECT_EQ(CarriesProofs(req), signed_kind);
    if (signed_kind) {
      EXPECT_EQ(req.admin_pub, bucket.admin_pub);
      EXPECT_THAT(req.prev_admin_proof, IsEmpty());
      EXPECT_EQ(req.device, gob::Bytes(bucket.device.begin(), bucket.device.end()));
    }
  }
}

TEST_F(BucketProofsTest, ANodeWithoutAChallengeGetsNoProofsAndRefuses) {
  StartNode({"--challenge-error", "the door is shut today"});
  RecordingConn* seen = nullptr;
  auto peer = Client(KeyedTestBucket(2, /*admin=*/true), &seen);
  base::Result<void> put = peer->Put(Key(1), Bytes({1}));
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().Text(), HasSubstr("needs a proof of the bucket's key"));
  ASSERT_FALSE(peer->Put(Key(1), Bytes({1})).ok());
  std::vector<cp::BlobReq> sent = seen->TakeRequests();
  ASSERT_EQ(sent.size(), 3u) << "the challenge is not asked again";
  EXPECT_EQ(sent[0].kind, "challenge");
  EXPECT_FALSE(CarriesProofs(sent[1]));
  EXPECT_FALSE(CarriesProofs(sent[2]));
  EXPECT_EQ(peer->link()->NoChallenge().Text(),
            "the node answered no challenge: the door is shut today");
}

// After a rotation the bucket may still be known under the previous admin key: that key goes
// first, the current one second, and the node takes either way.
TEST_F(BucketProofsTest, ThePreviousAdminKeyIsPresentedWhileTheBucketRecordsIt) {
  StartNode();
  BucketId old_named = KeyedTestBucket(3, /*admin=*/true);
  BucketId rotated = old_named;
  rotated.prev_admin = old_named.admin;
  rotated.admin = vsync::AdminKeyFrom(TestSeedKey(3, 'n'));
  RecordingConn* seen = nullptr;
  auto peer = Client(rotated, &seen);
  ASSERT_TRUE(peer->Put(Key(1), Bytes({1})).ok());
  ASSERT_TRUE(peer->ForgetForGood({Key(1)}).ok());
  std::vector<cp::BlobReq> sent = seen->TakeRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].admin_pub, old_named.admin_pub);
  EXPECT_THAT(sent[2].prev_admin_proof, ::testing::SizeIs(64));

  // Named under the current key, the current key is presented.
  BucketId renamed = rotated;
  renamed.admin_pub.assign(rotated.admin->pub.begin(), rotated.admin->pub.end());
  renamed.rendezvous = cp::Rendezvous{vsync::BucketID(renamed.admin_pub, renamed.key->ID())};
  auto again = Client(renamed, &seen);
  ASSERT_TRUE(again->Put(Key(2), Bytes({2})).ok());
  ASSERT_TRUE(again->ForgetForGood({Key(2)}).ok());
  EXPECT_EQ(seen->TakeRequests()[2].admin_pub, renamed.admin_pub);
}

// Several devices and `forger`, who knows the bucket's id but holds none of its keys.
TEST_F(BucketProofsTest, OnlyTheKeysHoldersChangeABucket) {
  StartNode();
  const BucketId owner = KeyedTestBucket(4, /*admin=*/true);
  BucketId member = owner;  // a member device: the rendezvous key, not the admin key
  member.admin.reset();
  BucketId forger;
  forger.rendezvous = owner.rendezvous;
  forger.admin = vsync::AdminKeyFrom(TestSeedKey(66, 'a'));  // its own, which names nothing
  auto owner_peer = Client(owner);
  ASSERT_TRUE(owner_peer->Put(Key(1), Bytes({1, 1})).ok());
  ASSERT_TRUE(owner_peer->Put(Key(2), Bytes({2, 2})).ok());

  auto forger_peer = Client(forger);
  EXPECT_THAT(*forger_peer->Notes(), ElementsAre(kNote)) << "a bucket id is enough to read";
  EXPECT_EQ(*forger_peer->Get(Key(1)), (vsync::ChunkBytes{1, 1}));
  struct Case {
    std::string name;
    std::function<base::Result<void>()> act;
  };
  const std::vector<Case> refused = {
      {"forger puts", [&] { return forger_peer->Put(Key(3), Bytes({3})); }},
      {"forger drops", [&] { return forger_peer->DropBecause("purged", kNote); }},
      {"forger forgets", [&] { return forger_peer->Forget({Key(1)}); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    base::Result<void> got = c.act();
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Text(), HasSubstr("devnode: "));
  }

  // A member device writes, but sends no forget without the admin key, and the node refuses one
  // that comes with the rendezvous proof alone.
  auto member_peer = Client(member);
  ASSERT_TRUE(member_peer->Put(Key(3), Bytes({3})).ok());
  EXPECT_FALSE(member_peer->MayForget());
  cp::BlobReq forget;
  forget.kind = "forget";
  forget.keys = {cp::ChunkKey{cp::NoteID{kNote}, Key(1).hash}};
  base::Result<cp::BlobResp> bare = member_peer->RoundtripAs("forget", forget);
  ASSERT_FALSE(bare.ok());
  EXPECT_THAT(bare.error().Text(), HasSubstr("needs a proof of its admin key"));
  EXPECT_EQ(owner_peer->Keys(kNote)->size(), 3u);
  ASSERT_TRUE(owner_peer->Forget({Key(1)}).ok());
  EXPECT_EQ(owner_peer->Keys(kNote)->size(), 2u);
}

// A device signature present must verify, even beside a good rendezvous proof.
TEST_F(BucketProofsTest, ABadDeviceSignatureIsRefused) {
  StartNode();
  BucketId bucket = KeyedTestBucket(14, /*admin=*/true);
  bucket.device = {0xde, 0x72};
  bucket.device_priv = base::Ed25519FromSeed(TestSeedKey(14, 'd').span()).priv;
  RecordingConn* seen = nullptr;
  auto peer = Client(bucket, &seen);
  ASSERT_TRUE(peer->Put(Key(1), Bytes({1})).ok());
  cp::BlobReq put = seen->TakeRequests().at(1);
  ASSERT_THAT(put.device_sig, ::testing::SizeIs(64));
  EXPECT_TRUE(peer->link()->Exchange(put).ok()) << "the same request again, on its connection";
  put.device_sig[5] ^= 1;
  base::Result<cp::BlobResp> bent = peer->link()->Exchange(put);
  ASSERT_FALSE(bent.ok());
  EXPECT_THAT(bent.error().Text(), HasSubstr("device's signature"));
}

// A proof signs one connection's nonce, one purpose and one rendezvous key: moved to any other,
// it proves nothing.
TEST_F(BucketProofsTest, AProofReplayedElsewhereIsRefused) {
  StartNode();
  const BucketId bucket = KeyedTestBucket(5, /*admin=*/false);
  RecordingConn* seen = nullptr;
  auto peer = Client(bucket, &seen);
  ASSERT_TRUE(peer->Put(Key(1), Bytes({1})).ok());
  const cp::BlobReq signed_put = seen->TakeRequests().at(1);
  ASSERT_FALSE(signed_put.proof.empty());

  struct Case {
    std::string name;
    std::function<void(cp::BlobReq&)> bend;
  };
  const std::vector<Case> cases = {
      {"another connection", [](cp::BlobReq&) {}},
      {"another purpose", [](cp::BlobReq& r) { r.kind = "drop"; }},
      {"another bucket",
       [](cp::BlobReq& r) { r.rendezvous = cp::Rendezvous{KeyedTestBucket(6, false).key->ID()}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cp::BucketConn other(DialB());
    ASSERT_TRUE(other.Exchange(cp::BlobReq{.kind = "challenge"}).ok());
    cp::BlobReq replay = signed_put;
    c.bend(replay);
    base::Result<cp::BlobResp> got = other.Exchange(replay);
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Text(), HasSubstr("devnode: "));
  }
}

TEST_F(BucketProofsTest, AMoveNeedsTheDestinationsKey) {
  StartNode();
  const BucketId source = KeyedTestBucket(7, /*admin=*/true);
  const BucketId dest = KeyedTestBucket(8, /*admin=*/false);
  auto from = Client(source);
  ASSERT_TRUE(from->Put(Key(1), Bytes({9})).ok());
  MoveDest wrong{vsync::DeriveRendezvousKey(TestSeedKey(9, 'r')), {}};
  cp::BlobReq forged;
  forged.kind = "move";
  forged.note = cp::NoteID{kNote};
  forged.dest = cp::Rendezvous{dest.key->ID()};  // names one bucket, signed by another's key
  base::Result<cp::BlobResp> refused = from->RoundtripAs("move", forged);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), HasSubstr("destination"));
  ASSERT_TRUE(from->MoveNote(kNote, MoveDest{*dest.key, {}}).ok());
  EXPECT_THAT(*from->Notes(), IsEmpty());
  EXPECT_EQ(*Client(dest)->Get(Key(1)), (vsync::ChunkBytes{9}));
}

// A node slow to answer: a link taken up again from idle gives up on it (10 s), a link in use
// waits it out (90 s).
TEST_F(BucketProofsTest, AProbeGivesUpSoonerThanAnExchange) {
  StartNode({"--delay", "12000"});
  auto probed = Client(KeyedTestBucket(13, /*admin=*/false));
  auto waiting = Client(KeyedTestBucket(13, /*admin=*/false));
  probed->link()->MarkProbe();
  base::Result<std::vector<vsync::NoteID>> gave_up = probed->Notes();
  base::Result<std::vector<vsync::NoteID>> waited = waiting->Notes();
  EXPECT_FALSE(gave_up.ok());
  EXPECT_TRUE(waited.ok()) << waited.error().Text();
}

vsync::ChunkBytes Filled(size_t size) {
  vsync::ChunkBytes chunk(size);
  for (size_t i = 0; i < size; i += 4093) chunk[i] = static_cast<uint8_t>(i / 4093);
  return chunk;
}

TEST_F(BucketProofsTest, LargeChunksGoInSignedPieces) {
  StartNode();
  struct Case {
    size_t size;
    std::vector<int64_t> offsets;  // empty: inline in one "putmany"
  };
  const std::vector<Case> cases = {
      {6291456, {}},
      {6291457, {0, 4194304}},
      {10000000, {0, 4194304, 8388608}},
  };
  uint8_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingConn* seen = nullptr;
    auto peer = Client(KeyedTestBucket(10, /*admin=*/false), &seen);
    ASSERT_TRUE(peer->link()->Challenge().size() == 32);
    seen->TakeRequests();
    const vsync::ChunkBytes chunk = Filled(c.size);
    ASSERT_TRUE(peer->Put(Key(++n), chunk).ok());
    std::vector<cp::BlobReq> sent = seen->TakeRequests();
    if (c.offsets.empty()) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].kind, "putmany");
    } else {
      ASSERT_EQ(sent.size(), c.offsets.size());
      for (size_t i = 0; i < sent.size(); ++i) {
        const cp::BlobReq& piece = sent[i];
        const bool last = i + 1 == sent.size();
        EXPECT_EQ(piece.kind, "putpart");
        EXPECT_EQ(piece.offset, c.offsets[i]);
        EXPECT_EQ(piece.size, static_cast<int64_t>(c.size));
        EXPECT_EQ(piece.chunk.size(), last ? c.size - c.offsets[i] : 4194304u);
        EXPECT_EQ(!piece.proof.empty(), last) << "only the last piece is signed";
      }
      EXPECT_TRUE(vsync::VerifyProofWith(sent.back().rendezvous, "put", peer->link()->NonceHeld(),
                                         sent.back().proof)
                      .ok());
    }
    EXPECT_EQ(*peer->Get(Key(n)), chunk);
  }

  RecordingConn* seen = nullptr;
  auto peer = Client(KeyedTestBucket(10, /*admin=*/false), &seen);
  base::Result<void> huge = peer->Put(Key(9), vsync::ChunkBytes(67108865));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().Text(), "a chunk of 67108865 bytes is past the 67108864 the node takes");
  EXPECT_THAT(seen->TakeRequests(), IsEmpty());
}

// One client meeting a node without pieces tells every client of the same node links; their
// chunks up to the lowered limit then go whole.
TEST_F(BucketProofsTest, ANodeWithoutPiecesSetsTheFlagForEveryClient) {
  StartNode({"--no-pieces"});
  nodelinks::NodeLinks links;
  auto first = Client(KeyedTestBucket(11, /*admin=*/false));
  auto second = Client(KeyedTestBucket(12, /*admin=*/false));
  first->ShareNoPiecesFlag(&links);
  second->ShareNoPiecesFlag(&links);
  EXPECT_EQ(second->ChunkLimit(), kPiecedChunkLimit);
  const vsync::ChunkBytes chunk = Filled(7000000);
  base::Result<void> refused = first->Put(Key(1), chunk);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrNoPieces));
  EXPECT_EQ(refused.error().Text(), "the node does not take a chunk in pieces");
  EXPECT_TRUE(links.NoPieces());
  EXPECT_EQ(second->ChunkLimit(), kWholeChunkLimit);
  ASSERT_TRUE(second->Put(Key(2), chunk).ok());
  EXPECT_EQ(*second->Get(Key(2)), chunk);
}

}  // namespace
}  // namespace tavry::reconcile
