// One batch of chunks on its way to a bulk peer: bounded by the peer's byte budget and by
// kMaxBatchChunks, except that a single chunk larger than the budget goes alone.
#ifndef TAVRY_VSYNC_BUCKETSYNC_PUSH_BATCH_H_
#define TAVRY_VSYNC_BUCKETSYNC_PUSH_BATCH_H_

#include <cstdint>
#include <vector>

#include "vsync/bucketsync/blob_peer.h"
#include "vsync/bucketsync/start_walk.h"

namespace tavry::vsync {

struct PushBatch {
  // The peer's budget; 0 or less means kDefaultBatchBudget.
  explicit PushBatch(int64_t peer_budget)
      : budget(peer_budget > 0 ? peer_budget : kDefaultBatchBudget) {}

  // The batch must go before a chunk of `size` joins it.
  bool FullFor(int64_t size) const {
    return !keys.empty() && (bytes + size > budget || keys.size() >= kMaxBatchChunks);
  }
  void Add(const ChunkKey& key, ChunkBytes chunk) {
    bytes += static_cast<int64_t>(chunk.size());
    keys.push_back(key);
    chunks.push_back(std::move(chunk));
  }
  void Clear() {
    keys.clear();
    chunks.clear();
    bytes = 0;
  }

  int64_t budget;
  std::vector<ChunkKey> keys;
  std::vector<ChunkBytes> chunks;  // paired with `keys` by position
  int64_t bytes = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BUCKETSYNC_PUSH_BATCH_H_
