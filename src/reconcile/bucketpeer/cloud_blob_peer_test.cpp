// The bucket client against scripted node replies: what a hostile or broken node says about a
// chunk's pieces never sizes a buffer, never loops, and never passes for a chunk.
#include "reconcile/bucketpeer/cloud_blob_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/message.h"

namespace tavry::reconcile {
namespace {

// Answers with the scripted replies in order; records nothing of what is asked.
class ScriptedNode final : public base::NetConn {
 public:
  // Encodes the replies back to back into one connection, then makes those bytes the input of
  // `replies_`. Requests are swallowed by Write, so a test is steered only by the number and order
  // of its replies.
  explicit ScriptedNode(const std::vector<cp::BlobResp>& replies) {
    cp::FakeConn encoded;
    for (const cp::BlobResp& reply : replies) EXPECT_TRUE(cp::WriteMsg(encoded, reply).ok());
    replies_ = cp::FakeConn(encoded.Written());
  }
  base::Result<size_t> Read(std::span<char> into) override { return replies_.Read(into); }
  base::Result<void> Write(std::string_view) override { return base::Ok(); }
  base::Result<void> Close() override { return base::Ok(); }
  void SetReadDeadline(base::Deadline) override {}
  void SetWriteDeadline(base::Deadline) override {}
  std::string LocalAddr() const override { return "here"; }
  std::string RemoteAddr() const override { return "scripted node"; }

 private:
  cp::FakeConn replies_;
};

// The stated size and the bytes carried are set apart, so a reply can claim 100 and bring 60.
cp::BlobResp Piece(int64_t size, size_t bytes) {
  cp::BlobResp resp;
  resp.size = size;
  resp.chunk.assign(bytes, 0x5a);
  return resp;
}

cp::BlobResp Many(std::vector<vsync::ChunkBytes> chunks, std::vector<int64_t> large) {
  cp::BlobResp resp;
  resp.chunks = std::move(chunks);
  resp.large = std::move(large);
  return resp;
}

const vsync::ChunkKey kKey{vsync::NoteID{1}, vsync::Hash32{2}};

TEST(CloudBlobPeer, PiecesOfAChunkAreTakenOnlyWhenTheyAddUpToItsSize) {
  struct Case {
    const char* name;
    std::vector<cp::BlobResp> replies;  // after the "getmany" reply that lists position 0 large
    const base::Error* error;           // nullptr: the chunk comes whole
  };
  // Sizes outside 1 to kPiecedChunkLimit give ErrPieceSize; sizes within it whose pieces do not
  // fit give ErrPiecesShort. The changed size of 200 is in range by itself and fails only against
  // the 100 stated first.
  const Case cases[] = {
      {"two pieces", {Piece(100, 60), Piece(100, 40)}, nullptr},
      {"a size of 2^40", {Piece(int64_t{1} << 40, 60)}, &ErrPieceSize},
      {"a size of 0", {Piece(0, 0)}, &ErrPieceSize},
      {"a negative size", {Piece(-5, 10)}, &ErrPieceSize},
      {"pieces past the size", {Piece(100, 60), Piece(100, 60)}, &ErrPiecesShort},
      {"an empty piece", {Piece(100, 60), Piece(100, 0)}, &ErrPiecesShort},
      {"a size that changes", {Piece(100, 60), Piece(200, 40)}, &ErrPiecesShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One empty entry with position 0 listed as large sends GetMany into the fetch in pieces with
    // no size known beforehand.
    std::vector<cp::BlobResp> replies = {Many({{}}, {0})};
    replies.insert(replies.end(), c.replies.begin(), c.replies.end());
    CloudBlobPeer peer(std::make_unique<ScriptedNode>(replies), BucketId{});
    base::Result<std::vector<vsync::ChunkBytes>> got = peer.GetMany({kKey});
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      ASSERT_EQ(got->size(), 1u);
      EXPECT_EQ((*got)[0], vsync::ChunkBytes(100, 0x5a));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(base::Is(got.error(), *c.error)) << got.error().Text();
      // Besides matching the sentinel, the wrapped error must carry the size the node stated, here
      // the one in the first piece.
      if (c.error == &ErrPieceSize) {
        EXPECT_EQ(got.error().Text(), "the node said a chunk in pieces is " +
                                          std::to_string(c.replies[0].size) + " bytes");
      }
    }
  }
}

TEST(CloudBlobPeer, AGetManyReplyIsReadByTheKeysAsked) {
  // More entries than keys are cut; large positions out of range or named twice are passed over.
  CloudBlobPeer peer(std::make_unique<ScriptedNode>(std::vector<cp::BlobResp>{
                         Many({{1}, {}, {3}}, {-1, 7, 1, 1}), Piece(10, 10)}),
                     BucketId{});
  // The same key is asked twice on purpose: results go by position, so the two entries differ
  // although the keys do not.
  base::Result<std::vector<vsync::ChunkBytes>> got = peer.GetMany({kKey, kKey});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // Position 0 keeps its inline byte, position 1 is filled by the single ten-byte piece, and the
  // third entry is gone. The script holds no reply for a second fetch of position 1.
  EXPECT_EQ(*got, (std::vector<vsync::ChunkBytes>{{1}, vsync::ChunkBytes(10, 0x5a)}));
}

TEST(CloudBlobPeer, ANodeWithoutPiecesLowersTheLimit) {
  cp::BlobResp refused;
  // The prefix before the words checks that the refusal is found anywhere in the error text.
  refused.err = "devnode: unknown blob request";
  CloudBlobPeer peer(std::make_unique<ScriptedNode>(std::vector<cp::BlobResp>{refused}),
                     BucketId{});
  EXPECT_EQ(peer.ChunkLimit(), kPiecedChunkLimit);
  // One byte over kPutWhole is the smallest chunk that goes in pieces. The first piece is refused,
  // and the put stops there without using a second reply.
  base::Result<void> put = peer.Put(kKey, vsync::ChunkBytes(kPutWhole + 1, 1));
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().Text(), "the node does not take a chunk in pieces");
  // The refusal outlasts the failed put: the limit callers see falls from kPiecedChunkLimit to
  // kWholeChunkLimit.
  EXPECT_EQ(peer.ChunkLimit(), kWholeChunkLimit);
}

}  // namespace
}  // namespace tavry::reconcile
