// Pushing chosen notes whole, and what decides that a chunk may go out at all.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/bucketsync/start_walk.h"

namespace tavry::vsync {

namespace {

base::Result<void> PushOneByOne(BlobPeer& peer, const std::vector<ChunkKey>& keys,
                                const std::vector<ChunkBytes>& chunks) {
  for (size_t i = 0; i < keys.size(); ++i) TAVRY_RETURN_IF_ERROR(peer.Put(keys[i], chunks[i]));
  return base::Ok();
}

}  // namespace

bool BucketSync::Sendable(const ChunkBytes& bytes, int64_t limit, const ChunkKey& key) {
  if (store_.TooBigToSend(static_cast<int64_t>(bytes.size()), limit, key)) return false;
  if (store_.NotItsChunk(bytes, key)) {
    base::Logf("vsync: not pushing chunk {} of {}: its bytes are not the change its key names",
               ShortHex(key.hash), DescribeNote(key.note));
    return false;
  }
  return true;
}

base::Result<void> BucketSync::PushNotes(BlobPeer& peer, const std::vector<NoteID>& notes,
                                         const StartFn& start) {
  auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer);
  int64_t budget = bulk ? bulk->BatchBudget() : 0;
  if (budget <= 0) budget = kDefaultBatchBudget;
  const int64_t limit = ChunkLimitOf(peer);
  std::vector<ChunkKey> keys;
  std::vector<ChunkBytes> chunks;
  int64_t bytes = 0;
  auto send = [&]() -> base::Result<void> {
    if (!bulk->PutMany(keys, chunks).ok()) {
      TAVRY_RETURN_IF_ERROR(PushOneByOne(peer, keys, chunks));
      bulk = nullptr;  // the peer takes chunks one by one only, for the rest of the call
    }
    keys.clear();
    chunks.clear();
    bytes = 0;
    return base::Ok();
  };
  for (const NoteID& note : notes) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> stored, store_.ChunkKeysOf(note));
    std::set<Hash32> behind;
    if (start) {
      Heads from = start(note);
      if (!from.empty()) {
        TAVRY_ASSIGN_OR_RETURN(NoteGraph graph, store_.GraphWithCovered(note));
        behind = ReachedFrom(graph, from);
      }
    }
    for (const ChunkKey& key : stored) {
      if (behind.contains(key.hash) || store_.KnownUnsendable(key)) continue;
      TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, store_.ChunkBytes(key));
      if (store_.TooBigToSend(static_cast<int64_t>(chunk.size()), limit, key)) continue;
      if (!bulk) {
        TAVRY_RETURN_IF_ERROR(peer.Put(key, chunk));
        continue;
      }
      if (!keys.empty() &&
          (bytes + static_cast<int64_t>(chunk.size()) > budget || keys.size() >= kMaxBatchChunks)) {
        TAVRY_RETURN_IF_ERROR(send());
        if (!bulk) {
          TAVRY_RETURN_IF_ERROR(peer.Put(key, chunk));
          continue;
        }
      }
      bytes += static_cast<int64_t>(chunk.size());
      keys.push_back(key);
      chunks.push_back(std::move(chunk));
    }
  }
  if (bulk && !keys.empty()) return send();
  return base::Ok();
}

base::Result<void> BucketSync::PushAllBlobs(BlobPeer& peer) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, store_.Notes());
  return PushNotes(peer, notes);
}

}  // namespace tavry::vsync
