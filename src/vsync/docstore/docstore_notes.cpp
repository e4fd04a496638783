/*
 * Deletes the loose copies of chunks once the note's pack copy has been read back, opened and
 * matched to its key, then compacts the pack.
 */
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

void DocStore::RetireLoose(const std::vector<ChunkKey>& keys, const NoteID& note) {
  if (keys.empty() || !blobs_.SyncPack(note).ok()) return;
  ChangeSealing s = Sealing();
  for (const ChunkKey& key : keys) {
    auto copy = blobs_.PackedCopy(key);
    if (!copy.ok() || !*copy || (*copy)->empty()) continue;
    base::ReaderLock keys_lock(keys_mu_);
    auto opened = OpenChange(s, **copy, key);
    if (!opened.ok() || (opened->kind != 1 && opened->kind != 2)) continue;
    // The packed payload must hash to the key's own hash; on a mismatch the loose file stays.
    if (ChangeKeyHash(opened->payload) != key.hash) continue;
    (void)blobs_.DropLoose(key);
  }
  if (auto reclaimed = blobs_.CompactPack(note); reclaimed.ok() && *reclaimed > 0) {
    base::Logf("vsync: reclaimed {} superseded byte(s) from note {}", *reclaimed, ShortHex(note));
  }
}

}  // namespace tavry::vsync
