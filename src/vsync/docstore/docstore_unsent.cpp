// Draining the unsent set: the chunks a push to the node takes, and the marks of those it sent.
#include <fmt/format.h>

#include "base/log.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

// A note marked as overflowed counts too, since its chunks past the cap may not be in unsent_; an
// empty set alone does not mean there is nothing to push.
bool DocStore::HasUnsent() const {
  std::lock_guard lock(mu_);
  return !unsent_.empty() || !overflowed_.empty();
}

bool DocStore::UnsentOverflowed() const {
  std::lock_guard lock(mu_);
  return !overflowed_.empty();
}

void DocStore::Sent(const std::vector<ChunkKey>& keys) {
  std::lock_guard lock(mu_);
  for (const ChunkKey& k : keys) unsent_.erase(k);
}

// For the two change kinds the payload's hash is computed again and compared, so another change's
// bytes stored under this key are refused even though they open. Other kinds pass once they open.
bool DocStore::SendableAs(const std::vector<uint8_t>& bytes, const ChunkKey& key) {
  std::shared_lock keys_lock(keys_mu_);
  auto opened = OpenChange(Sealing(), bytes, key);
  if (!opened.ok()) return false;
  if (opened->kind != kKindChange && opened->kind != kKindChangeOld) return true;
  return ChangeKeyHash(opened->payload) == key.hash;
}

DocStore::UnsentBatch DocStore::UnsentChunks(size_t budget) {
  UnsentBatch batch;
  size_t total = 0;
  std::vector<ChunkKey> unsendable;
  std::string why;
  // The set's order is the keys' order, so `after` walks it without holding the lock across
  // the reads.
  std::optional<ChunkKey> after;
  // The budget is checked before a chunk is read, so the last one may run past it: with a budget
  // of 100 and chunks of 60 bytes, two are taken, 120 bytes in all.
  while (batch.keys.empty() || total < budget) {
    std::optional<ChunkKey> next;
    {
      std::lock_guard lock(mu_);
      auto it = after ? unsent_.upper_bound(*after) : unsent_.begin();
      if (it == unsent_.end()) break;
      next = *it;
    }
    after = next;
    auto bytes = blobs_.Get(*next);
    if (!bytes.ok()) {
      why = "is missing";
    } else if (bytes->size() > kMaxSendableChunk) {
      why = fmt::format("holds {} bytes", bytes->size());
    } else if (!SendableAs(*bytes, *next)) {
      why = "holds bytes that are not the chunk its key names";
    } else {
      total += bytes->size();
      batch.keys.push_back(*next);
      batch.bytes.push_back(*std::move(bytes));
      continue;
    }
    unsendable.push_back(*next);
  }
  if (!unsendable.empty()) {
    // Sent locks mu_ itself, so this has to run before the lock below is taken.
    Sent(unsendable);
    base::Logf("vsync: {}: unsent chunk {} {}; {} chunk(s) left out of the push",
               DescribeNote(unsendable.back().note), ShortHex(unsendable.back().hash), why,
               unsendable.size());
  }
  std::lock_guard lock(mu_);
  // Looks only past the last key examined, so true means another chunk to examine, not one sure to
  // be sendable.
  batch.more = after && unsent_.upper_bound(*after) != unsent_.end();
  return batch;
}

}  // namespace tavry::vsync
