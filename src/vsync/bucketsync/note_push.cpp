// Pushing chosen notes whole, and what decides that a chunk may go out at all.
#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/bucketsync/push_batch.h"

namespace tavry::vsync {

namespace {

// Stops at the first failed put; the chunks sent before it stay at the peer.
base::Result<void> PushOneByOne(BlobPeer& peer, const std::vector<ChunkKey>& keys,
                                const std::vector<ChunkBytes>& chunks) {
  for (size_t i = 0; i < keys.size(); ++i) TAVRY_RETURN_IF_ERROR(peer.Put(keys[i], chunks[i]));
  return base::Ok();
}

}  // namespace

// The mismatch test guards against sending bytes under a key that names another change; that case
// is logged here, while an oversized chunk just returns false.
bool BucketSync::Sendable(const ChunkBytes& bytes, int64_t limit, const ChunkKey& key) {
  if (store_.unsent().TooBigToSend(static_cast<int64_t>(bytes.size()), limit, key)) return false;
  if (store_.unsent().NotItsChunk(bytes, key)) {
    base::Logf("vsync: not pushing chunk {} of {}: its bytes are not the change its key names",
               ShortHex(key.hash), DescribeNote(key.note));
    return false;
  }
  return true;
}

// The set includes the start heads themselves, so a start at C in a chain A, B, C holds back all
// three and a later D goes out. Without a start function or heads nothing is held back, and the
// graph is not read.
base::Result<std::set<Hash32>> BucketSync::BehindStart(const NoteID& note, const StartFn& start) {
  if (!start) return std::set<Hash32>{};
  const Heads from = start(note);
  if (from.empty()) return std::set<Hash32>{};
  TAVRY_ASSIGN_OR_RETURN(NoteGraph graph, store_.GraphWithCovered(note));
  return ReachedFrom(graph, from);
}

base::Result<void> BucketSync::PushNotes(BlobPeer& peer, const std::vector<NoteID>& notes,
                                         const StartFn& start) {
  auto* bulk = dynamic_cast<BulkBlobPeer*>(&peer);
  PushBatch batch(bulk ? bulk->BatchBudget() : 0);
  const int64_t limit = ChunkLimitOf(peer);
  // May be called while `bulk` is set only, since it dereferences it. A refused batch is sent
  // again chunk by chunk before `bulk` is cleared, so no chunk of it is dropped.
  auto send = [&]() -> base::Result<void> {
    if (!bulk->PutMany(batch.keys, batch.chunks).ok()) {
      TAVRY_RETURN_IF_ERROR(PushOneByOne(peer, batch.keys, batch.chunks));
      bulk = nullptr;  // the peer takes chunks one by one only, for the rest of the call
    }
    batch.Clear();
    return base::Ok();
  };
  for (const NoteID& note : notes) {
    TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> stored, store_.ChunkKeysOf(note));
    TAVRY_ASSIGN_OR_RETURN(std::set<Hash32> behind, BehindStart(note, start));
    for (const ChunkKey& key : stored) {
      if (behind.contains(key.hash) || store_.unsent().KnownUnsendable(key)) continue;
      TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, store_.ChunkBytes(key));
      // Taken before the chunk is moved into the batch.
      const int64_t size = static_cast<int64_t>(chunk.size());
      if (store_.unsent().TooBigToSend(size, limit, key)) continue;
      // With a budget of 100 and 60 bytes waiting, a chunk of 50 would make 110, so the 60 go
      // first. `bulk` is tested again below because send() may just have cleared it.
      if (bulk && batch.FullFor(size)) TAVRY_RETURN_IF_ERROR(send());
      if (bulk) {
        batch.Add(key, std::move(chunk));
      } else {
        TAVRY_RETURN_IF_ERROR(peer.Put(key, chunk));
      }
    }
  }
  // The last batch is still waiting here. After a fallback there is none, as send() emptied it.
  if (bulk && !batch.keys.empty()) return send();
  return base::Ok();
}

base::Result<void> BucketSync::PushAllBlobs(BlobPeer& peer) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, store_.Notes());
  return PushNotes(peer, notes);
}

}  // namespace tavry::vsync
