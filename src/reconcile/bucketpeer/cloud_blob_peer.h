// The bucket client: one bucket at a relay node as the bucket peer of the store's rounds,
// carried over a bucket link (BlobLink) as BlobReq/BlobResp exchanges.
//
//   TAVRY_ASSIGN_OR_RETURN(auto peer, CloudBlobPeer::Dial(address, bucket));
//   RoundResult round = sync.SyncBlobs(*peer);
//
// Every request passes RoundtripAs, which fills the bucket's names and, for the signed kinds
// ("put", "putmany", "drop", "forget", "move", "grant", "delete", "expire"), the proofs over the
// link's challenge nonce: by the rendezvous key, by the presented admin key (and the other one),
// by this device's key, and for a move by the destination's key. Unsigned kinds carry none.
//
// A chunk over kPutWhole goes up in pieces of kPutPiece ("putpart", the last one signed as
// "put"); a chunk the node lists as too large to come inline is fetched by "getpart". A fetch in
// pieces is refused when the node's `Size` is 0 or passes kPiecedChunkLimit before any buffer is
// made, and its pieces must add up to exactly that size. Once a node refused pieces (the flag of
// the NodeLinks given, else of this client), chunks up to kWholeChunkLimit go whole in a
// "putmany": sending them in pieces again would only be refused again.
//
// A bucket that reached the node's cap continues in segments (bucket_segments.cpp): with
// segments armed, reads and listings are the union of the bucket and its segments (a chunk key
// held by several counts for the first), a chunk is read from the member that listed it and
// written to the newest segment, and a put the node answers with kBucketFull moves on to the
// newest segment, then to a new one, which is kept from then on.
//
// Thread safety: every member may be called from any thread; exchanges take turns on the link.
// The keys and segments are armed before the client is shared; discovery and a full bucket only
// ever append segments, under `segs_mu_`.
#ifndef TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_
#define TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"
#include "nodelinks/node_links.h"
#include "reconcile/bucketpeer/blob_link.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::reconcile {

namespace cp = tavry::cloudproto;

// A chunk up to this size goes inline in a "putmany"; a larger one in pieces.
inline constexpr int64_t kPutWhole = 6291456;
inline constexpr int64_t kPutPiece = 4194304;
// The largest chunk fetched or sent in pieces, and the limit once a node took no pieces.
inline constexpr int64_t kPiecedChunkLimit = 67108864;
inline constexpr int64_t kWholeChunkLimit = 8126464;

// "the node said a chunk in pieces is %d bytes"
inline const base::Error ErrPieceSize = base::Error::New("the node said a chunk in pieces is");
inline const base::Error ErrPiecesShort =
    base::Error::New("the node's pieces of a chunk did not add up");
inline const base::Error ErrNoPieces = base::Error::New("the node does not take a chunk in pieces");

// The request kinds that carry proofs.
bool SignedKind(std::string_view kind);

// Which bucket, and the keys this device holds for it (armed by the bucket-link pool).
struct BucketId {
  cp::Rendezvous rendezvous{};     // the bucket id (for a keyed bucket, BucketID of the key)
  std::vector<uint8_t> admin_pub;  // the admin public key the bucket is known under
  int segments = 0;                // 0: a bucket without segments
  cp::Rendezvous group{};          // the vault's or scope's discovery id; zero when unset
  std::optional<vsync::RendezvousKey> key;  // the bucket's rendezvous key
  std::optional<vsync::AdminKeyPair> admin, prev_admin;
  std::array<uint8_t, 16> device{};
  std::optional<base::SecretArray<64>> device_priv;  // this device's Ed25519 key
};

inline constexpr char kBucketFull[] = "this bucket is full: continue in the next segment";
// Discovery asks at most this many further segments for their digest per call.
inline constexpr int kSegmentProbes = 64;

// Where a move takes a bucket's note.
struct MoveDest {
  vsync::RendezvousKey key;
  std::vector<uint8_t> bucket_admin;  // empty: none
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
  // Dials the node and opens the bucket service on a link of the client's own; the dial's
  // error.
  static base::Result<std::unique_ptr<CloudBlobPeer>> Dial(const std::string& address,
                                                           BucketId bucket);
  CloudBlobPeer(std::shared_ptr<BlobLink> link, BucketId bucket)
      : link_(std::move(link)), bucket_(std::move(bucket)) {}
  // A link of its own over `conn`.
  CloudBlobPeer(std::unique_ptr<base::NetConn> conn, BucketId bucket)
      : CloudBlobPeer(std::make_shared<BlobLink>(std::move(conn), ""), std::move(bucket)) {}

  // The no-pieces flag of `links` (which outlives the client) rather than the client's own.
  void ShareNoPiecesFlag(nodelinks::NodeLinks* links) { links_ = links; }
  // Asks the node not to poke the vault's other devices about this client's writes.
  // Its segments' writes too.
  void SetQuiet(bool quiet);
  // An expiry passed with every later request (0: none).
  void ExpireAt(int64_t at) { expires_at_ = at; }
  const std::shared_ptr<BlobLink>& link() const { return link_; }
  const BucketId& bucket() const { return bucket_; }

  // Fills the bucket's names and the proofs for `proof_kind` (the request keeps its own kind)
  // and runs one exchange on the link.
  base::Result<cp::BlobResp> RoundtripAs(std::string_view proof_kind, cp::BlobReq req) {
    return Roundtrip(proof_kind, std::move(req), nullptr);
  }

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
  // Pairs up to the shorter list.
  base::Result<void> PutMany(const std::vector<vsync::ChunkKey>& keys,
                             const std::vector<vsync::ChunkBytes>& chunks) override;

  base::Result<vsync::BucketManifest> ManifestHeaded() override;
  // DropBecause "released" when the note's keys hold an attachment, else "purged".
  base::Result<void> Drop(const vsync::NoteID& note) override;
  // Sent only by a client with the admin key or without a rendezvous key; otherwise nothing is
  // sent and the answer is success.
  base::Result<void> DropBecause(const std::string& reason, const vsync::NoteID& note);
  base::Result<void> MoveNote(const vsync::NoteID& note, const MoveDest& dest);
  // Nothing is sent without the admin key, nor for an empty list.
  base::Result<void> Forget(const std::vector<vsync::ChunkKey>& keys) override;
  base::Result<void> ForgetForGood(const std::vector<vsync::ChunkKey>& keys) override;
  bool MayForget() override { return bucket_.admin.has_value(); }
  int64_t ChunkLimit() override { return NoPieces() ? kWholeChunkLimit : kPiecedChunkLimit; }
  // The bucket id in hex, "/", the admin key in hex, and "#" with the segment count.
  std::string BucketKey() const override;
  base::Result<vsync::Hash32> Digest() override;

  base::Result<void> Close() { return link_->Close(); }

  // ---- Segments (bucket_segments.cpp) ----
  // Makes the client of segment `number` (1 for the first), null when it cannot be addressed.
  using SegmentMaker = std::function<std::unique_ptr<CloudBlobPeer>(int number)>;
  // Arms the segments known (in order) and the maker of further ones; `found` hears the number
  // of each segment discovery or a full bucket adds.
  void ArmSegments(std::vector<std::unique_ptr<CloudBlobPeer>> segs, SegmentMaker next,
                   std::function<void(int)> found);
  // How many segments the client knows now.
  int SegmentCount() const;
  // The client a new chunk under `key` goes to: the member that listed it, else the newest
  // segment, else this client.
  CloudBlobPeer& WriteTo(const vsync::ChunkKey& key);
  // The member the last listing named as holding `key` (this client when none did).
  const CloudBlobPeer& HolderOf(const vsync::ChunkKey& key) const;

 private:
  // The requests to this bucket alone.
  base::Result<vsync::ChunkBytes> OwnGet(const vsync::ChunkKey& key);
  base::Result<std::vector<vsync::ChunkBytes>> OwnGetMany(const std::vector<vsync::ChunkKey>& keys);
  base::Result<void> OwnPutMany(const std::vector<vsync::ChunkKey>& keys,
                                const std::vector<vsync::ChunkBytes>& chunks);
  base::Result<vsync::BucketManifest> OwnManifest();
  base::Result<vsync::Hash32> OwnDigest();
  base::Result<Headed> OwnKeysHeaded(const vsync::NoteID& note);
  base::Result<std::vector<vsync::NoteID>> OwnNotes();
  base::Result<void> OwnDropBecause(const std::string& reason, const vsync::NoteID& note);
  // The union forms over this client and its segments.
  std::vector<CloudBlobPeer*> Members() const;
  void DiscoverSegments();
  base::Result<vsync::BucketManifest> UnionManifest();
  base::Result<vsync::Hash32> UnionDigest();
  base::Result<std::vector<vsync::ChunkBytes>> UnionGetMany(
      const std::vector<vsync::ChunkKey>& keys);
  base::Result<void> SegmentedPutMany(const std::vector<vsync::ChunkKey>& keys,
                                      const std::vector<vsync::ChunkBytes>& chunks);
  // Puts the batch in `target`; a full one hands it to the newest segment, then to a new one.
  base::Result<void> PutMovingOn(CloudBlobPeer& target, const std::vector<vsync::ChunkKey>& keys,
                                 const std::vector<vsync::ChunkBytes>& chunks);
  // The client of the segment after the known ones, with its number; none without a maker.
  struct NextSeg {
    std::unique_ptr<CloudBlobPeer> client;
    int number = 0;
  };
  NextSeg MakeNextSegment();
  // Appends the segment found to exist and tells `found_`.
  void Found(NextSeg made);
  CloudBlobPeer* AddNextSegment();

  base::Result<cp::BlobResp> Ask(cp::BlobReq req) {
    std::string kind = req.kind;
    return RoundtripAs(kind, std::move(req));
  }
  // RoundtripAs with the destination fields of a move when `dest` is set.
  base::Result<cp::BlobResp> Roundtrip(std::string_view proof_kind, cp::BlobReq req,
                                       const MoveDest* dest);
  void SignAdminAndDevice(cp::BlobReq& req, std::string_view proof_kind,
                          const std::vector<uint8_t>& nonce);
  // The proof by `priv` (the key `which` names) of `purpose` over `nonce`, made once.
  std::vector<uint8_t> ProofBy(char which, std::span<const uint8_t, 64> priv,
                               const std::string& purpose, const std::vector<uint8_t>& nonce);
  base::Result<vsync::ChunkBytes> FetchInPieces(const vsync::ChunkKey& key, int64_t known_size);
  base::Result<void> PutInPieces(const vsync::ChunkKey& key, base::ByteSpan chunk);
  base::Result<void> SendForget(const std::vector<vsync::ChunkKey>& keys, bool for_good);
  bool NoPieces() const { return links_ ? links_->NoPieces() : no_pieces_.load(); }
  void SetNoPieces();
  // A client with a rendezvous key but no admin key may not drop or move.
  bool MayManage() const { return bucket_.admin.has_value() || !bucket_.key.has_value(); }

  std::shared_ptr<BlobLink> link_;
  const BucketId bucket_;
  nodelinks::NodeLinks* links_ = nullptr;
  std::atomic<bool> no_pieces_{false};
  std::atomic<bool> quiet_{false};
  std::atomic<int64_t> expires_at_{0};
  mutable base::Mutex segs_mu_;
  std::vector<std::unique_ptr<CloudBlobPeer>> segs_ ABSL_GUARDED_BY(segs_mu_);
  SegmentMaker next_seg_ ABSL_GUARDED_BY(segs_mu_);
  std::function<void(int)> found_ ABSL_GUARDED_BY(segs_mu_);
  // The last probe's client when that segment held nothing, and its number.
  std::unique_ptr<CloudBlobPeer> probe_ ABSL_GUARDED_BY(segs_mu_);
  int probe_number_ ABSL_GUARDED_BY(segs_mu_) = 0;
  // The segment that holds each key the last listing found in one, sorted by key; a key absent
  // is this bucket's.
  using Holders = std::vector<std::pair<vsync::ChunkKey, CloudBlobPeer*>>;
  static void SortHolders(Holders& holders);
  mutable base::Mutex where_mu_;
  Holders where_ ABSL_GUARDED_BY(where_mu_);
  base::Mutex proofs_mu_;
  std::map<std::string, std::vector<uint8_t>> proofs_ ABSL_GUARDED_BY(proofs_mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_CLOUD_BLOB_PEER_H_
