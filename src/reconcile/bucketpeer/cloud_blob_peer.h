// The bucket client: one bucket at a relay node as the bucket peer of the store's rounds,
// carried over the node's bucket service ('B') as BlobReq/BlobResp exchanges.
//
//   TAVRY_ASSIGN_OR_RETURN(auto peer, CloudBlobPeer::Dial(address, bucket));
//   RoundResult round = sync.SyncBlobs(*peer);
//
// A chunk over kPutWhole goes up in pieces of kPutPiece ("putpart", the last one "put"); a chunk
// the node lists as too large to come inline is fetched by "getpart". A fetch in pieces is
// refused when the node's `Size` passes 67,108,864 before any buffer is made, and its pieces
// must add up to exactly that size: the node's number never sizes anything by itself.
//
// Requests carry no proofs yet: the node this client is used with admits every request.
//
// Thread safety: every member may be called from any thread; exchanges take turns.
#ifndef TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_
#define TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cloudproto/bucket_conn.h"
#include "vsync/bucketsync/blob_peer.h"

namespace tavry::reconcile {

namespace cp = tavry::cloudproto;

// A chunk up to this size goes inline in a "putmany"; a larger one in pieces.
inline constexpr int64_t kPutWhole = 6291456;
inline constexpr int64_t kPutPiece = 4194304;
// The largest chunk fetched or sent in pieces, and the limit once a node took no pieces.
inline constexpr int64_t kPiecedChunkLimit = 67108864;
inline constexpr int64_t kWholeChunkLimit = 8126464;

inline const base::Error ErrPieceSize = base::Error::New("the node's chunk size is out of range");
inline const base::Error ErrPiecesShort =
    base::Error::New("the node's pieces do not add up to the chunk's size");

// Which bucket, and what this device holds of it.
struct BucketId {
  cp::Rendezvous rendezvous{};
  std::vector<uint8_t> admin_pub;  // the bucket's admin public key
  bool holds_admin = false;        // the device holds the admin key: it may ask to forget
  int segments = 0;                // 0: a bucket without segments
};

class CloudBlobPeer final : public vsync::BlobPeer,
                            public vsync::BulkBlobPeer,
                            public vsync::HeadedManifestPeer,
                            public vsync::HeadedKeysPeer,
                            public vsync::DroppingPeer,
                            public vsync::ForgettingPeer,
                            public vsync::ChunkLimitPeer,
                            public vsync::BucketKeyed,
                            public vsync::BucketDigester {
 public:
  // Dials the node and opens the bucket service; the dial's error.
  static base::Result<std::unique_ptr<CloudBlobPeer>> Dial(std::string_view address,
                                                           BucketId bucket);
  CloudBlobPeer(std::unique_ptr<base::NetConn> conn, BucketId bucket)
      : conn_(std::move(conn)), bucket_(std::move(bucket)) {}

  base::Result<vsync::ChunkBytes> Get(const vsync::ChunkKey& key) override;
  base::Result<std::vector<vsync::ChunkKey>> Keys(const vsync::NoteID& note) override;
  base::Result<std::vector<vsync::NoteID>> Notes() override;
  // The node's "keys" answer with the head of each key; no heads when it gives none.
  base::Result<Headed> KeysHeaded(const vsync::NoteID& note) override;
  base::Result<void> Put(const vsync::ChunkKey& key, base::ByteSpan chunk) override;

  int64_t BatchBudget() override { return kPutWhole; }
  // Large entries are fetched in pieces before this returns; an empty entry is a chunk the
  // node lacks. A reply with more entries than keys asked is cut to the keys.
  base::Result<std::vector<vsync::ChunkBytes>> GetMany(
      const std::vector<vsync::ChunkKey>& keys) override;
  base::Result<vsync::BucketManifest> Manifest() override { return ManifestHeaded(); }
  base::Result<void> PutMany(const std::vector<vsync::ChunkKey>& keys,
                             const std::vector<vsync::ChunkBytes>& chunks) override;

  base::Result<vsync::BucketManifest> ManifestHeaded() override;
  // "released" when the note's keys hold an attachment, else "purged".
  base::Result<void> Drop(const vsync::NoteID& note) override;
  // Nothing is sent without the admin key, nor for an empty list.
  base::Result<void> Forget(const std::vector<vsync::ChunkKey>& keys) override;
  base::Result<void> ForgetForGood(const std::vector<vsync::ChunkKey>& keys) override;
  bool MayForget() override { return bucket_.holds_admin; }
  int64_t ChunkLimit() override { return pieces_refused_ ? kWholeChunkLimit : kPiecedChunkLimit; }
  // The rendezvous in hex, "/", the admin key in hex, and "#" with the segment count.
  std::string BucketKey() const override;
  base::Result<vsync::Hash32> Digest() override;

  base::Result<void> Close() { return conn_.Close(); }

 private:
  base::Result<cp::BlobResp> Ask(cp::BlobReq req);
  base::Result<vsync::ChunkBytes> FetchInPieces(const vsync::ChunkKey& key);
  base::Result<void> PutInPieces(const vsync::ChunkKey& key, base::ByteSpan chunk);
  base::Result<void> SendForget(const std::vector<vsync::ChunkKey>& keys, bool for_good);
  // Notes an error of a piece exchange: a node that does not know pieces lowers the limit.
  base::Error PieceError(base::Error err);

  cp::BucketConn conn_;
  const BucketId bucket_;
  std::atomic<bool> pieces_refused_{false};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_
