// The remote side of a bucket round as the document store sees it: any holder of sealed chunks
// (BlobPeer), one that answers for the whole bucket at once (BulkBlobPeer), and the operations a
// peer may offer beside them, each a small interface of its own that a round looks for with
// dynamic_cast and works without. The bucket's identity and digest alone (BucketKeyed,
// BucketDigester) are those of the store's convergence marks.
//
//   if (auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer)) ...  // the bulk round
//   if (auto* dropper = dynamic_cast<DroppingPeer*>(&peer)) (void)dropper->Drop(note);
//
// Chunks travel exactly as they are stored: sealed and signed, never opened for the trip. A
// peer's answers are outside input: a round checks every chunk it takes in (Ingest) and sizes
// nothing by a count a peer claims.
//
// Thread safety: a round calls its peer from one task at a time.
#ifndef TAVRY_VSYNC_BUCKETSYNC_BLOB_PEER_H_
#define TAVRY_VSYNC_BUCKETSYNC_BLOB_PEER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/convergence.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

using ChunkBytes = std::vector<uint8_t>;

class BlobPeer {
 public:
  virtual ~BlobPeer() = default;
  // One chunk; ErrChunkNotFound when the peer does not hold it.
  virtual base::Result<ChunkBytes> Get(const ChunkKey& key) = 0;
  virtual base::Result<std::vector<ChunkKey>> Keys(const NoteID& note) = 0;
  virtual base::Result<std::vector<NoteID>> Notes() = 0;
  virtual base::Result<void> Put(const ChunkKey& key, base::ByteSpan chunk) = 0;
};

// Every key a bucket holds, by note, with its digest; `heads` only from a headed manifest, each
// note's in the order of its keys.
struct BucketManifest {
  std::map<NoteID, std::vector<ChunkKey>> keys;
  std::map<NoteID, std::vector<ChunkHead>> heads;
  Hash32 digest{};
};

class BulkBlobPeer {
 public:
  virtual ~BulkBlobPeer() = default;
  // Bytes one push batch may carry; 0 or less means kDefaultBatchBudget.
  virtual int64_t BatchBudget() = 0;
  // The chunks in the order asked; an absent chunk is an empty entry, and the list may be
  // shorter than the request.
  virtual base::Result<std::vector<ChunkBytes>> GetMany(const std::vector<ChunkKey>& keys) = 0;
  virtual base::Result<BucketManifest> Manifest() = 0;
  // Stores the chunks, paired with the keys by position.
  virtual base::Result<void> PutMany(const std::vector<ChunkKey>& keys,
                                     const std::vector<ChunkBytes>& chunks) = 0;
};

inline constexpr int64_t kDefaultBatchBudget = 1048576;
// The largest chunk a peer takes when it does not say.
inline constexpr int64_t kDefaultChunkLimit = 8126464;

// A note's keys with each key's head, one head per key.
class HeadedKeysPeer {
 public:
  virtual ~HeadedKeysPeer() = default;
  struct Headed {
    std::vector<ChunkKey> keys;
    std::vector<ChunkHead> heads;
  };
  virtual base::Result<Headed> KeysHeaded(const NoteID& note) = 0;
};

// The manifest with each key's head.
class HeadedManifestPeer {
 public:
  virtual ~HeadedManifestPeer() = default;
  virtual base::Result<BucketManifest> ManifestHeaded() = 0;
};

// Removes a whole note from the bucket.
class DroppingPeer {
 public:
  virtual ~DroppingPeer() = default;
  virtual base::Result<void> Drop(const NoteID& note) = 0;
};

// Removes records: ones that are not the chunks their keys name (Forget), rejected records and
// refused bases for good (ForgetForGood); MayForget tells whether this device may ask at all.
class ForgettingPeer {
 public:
  virtual ~ForgettingPeer() = default;
  virtual base::Result<void> Forget(const std::vector<ChunkKey>& keys) = 0;
  virtual base::Result<void> ForgetForGood(const std::vector<ChunkKey>& keys) = 0;
  virtual bool MayForget() = 0;
};

class ChunkLimitPeer {
 public:
  virtual ~ChunkLimitPeer() = default;
  virtual int64_t ChunkLimit() = 0;
};

// A holder that works out what the store lacks itself.
class Peer {
 public:
  virtual ~Peer() = default;
  struct Chunks {
    std::vector<ChunkKey> keys;
    std::vector<ChunkBytes> chunks;  // paired with `keys` by position
  };
  // The note's chunks the holder has beyond `haves`.
  virtual base::Result<Chunks> Missing(const NoteID& note, const Heads& haves) = 0;
  virtual base::Result<std::vector<NoteID>> Notes() = 0;
};

// The peer's limit when it offers one, else kDefaultChunkLimit.
int64_t ChunkLimitOf(BlobPeer& peer);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BUCKETSYNC_BLOB_PEER_H_
