// Draining the unsent set: the chunks a push to the node takes, and the ones it never can.
#include "vsync/docstore/outgoing_chunks.h"

#include <fmt/format.h>

#include <limits>

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

bool OutgoingChunks::NotItsChunk(base::ByteSpan bytes, const ChunkKey& key) {
  base::ReaderLock keys_lock(core_.keys_mu);
  auto opened = OpenChange(core_.sealing(), bytes, key);
  if (!opened.ok()) return false;
  if (opened->kind != kKindChange && opened->kind != kKindChangeOld) return false;
  return ChangeKeyHash(opened->payload) != key.hash;
}

OutgoingChunks::UnsentBatch OutgoingChunks::UnsentChunks(size_t budget) {
  UnsentBatch batch;
  int64_t left = int64_t(std::min<size_t>(budget, std::numeric_limits<int64_t>::max()));
  // The set is walked in key order, one key at a time, so that no lock is held across reads.
  std::optional<ChunkKey> at;
  while (std::optional<ChunkKey> next = unsent_.After(at)) {
    at = next;
    if (!batch.keys.empty() && left <= 0) {
      batch.more = true;
      break;
    }
    const ChunkKey& key = *next;
    auto bytes = core_.blobs.Get(key);
    if (!bytes.ok()) {
      base::Logf("vsync: not pushing chunk {} of {}: {}", ShortHex(key.hash),
                 DescribeNote(key.note), bytes.error().Text());
    } else if (TooBigToSend(int64_t(bytes->size()), int64_t(kMaxSendableChunk), key)) {
      // logged once, by the unsendable set
    } else if (NotItsChunk(*bytes, key)) {
      base::Logf("vsync: not pushing chunk {} of {}: its bytes are not the change its key names",
                 ShortHex(key.hash), DescribeNote(key.note));
    } else {
      left -= int64_t(bytes->size());
      batch.keys.push_back(key);
      batch.bytes.push_back(*std::move(bytes));
      continue;
    }
    unsent_.Sent({key});
  }
  return batch;
}

}  // namespace tavry::vsync
