// Chunks held under a key this device no longer holds, replaced by a bucket's re-sealed copies.
#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

bool DocStore::ReplaceStale(base::ByteSpan bytes, const ChunkKey& key) {
  {
    base::ReaderLock keys_lock(keys_mu_);
    if (!keys()->Open(bytes, key).ok()) return false;
  }
  if (unsent_.NotItsChunk(bytes, key)) return false;
  // The arrival path stores a copy that differs from the stored one over it, after the same
  // checks any arrival passes.
  base::Result<bool> held = ingest_.IngestHeld(bytes, key);
  if (!held.ok()) {
    base::Logf("vsync: replacing a chunk of {} sealed under a key this device does not hold: {}",
               DescribeNote(key.note), held.error().Text());
    return false;
  }
  if (*held) return false;
  marks_.ForgetConverged();  // what the marks say of this store was said of other bytes
  return true;
}

void DocStore::LookedForStale(const NoteID& note) {
  base::MutexLock lock(mu_);
  stale_.erase(note);
}

}  // namespace tavry::vsync
