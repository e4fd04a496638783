// The notes holding chunks under a key this device lacks, and those chunks replaced by a bucket's
// re-sealed copies.
#include "vsync/docstore/stale_notes.h"

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

void StaleNotes::MarkStale(const NoteID& note) {
  base::MutexLock lock(mu_);
  if (!looked_.count(note)) stale_.insert(note);
}

bool StaleNotes::IsStale(const NoteID& note) const {
  base::MutexLock lock(mu_);
  return stale_.count(note) > 0;
}

bool StaleNotes::AnyStale() const {
  base::MutexLock lock(mu_);
  return !stale_.empty();
}

bool StaleNotes::ReplaceStale(base::ByteSpan bytes, const ChunkKey& key) {
  {
    base::ReaderLock keys_lock(core_.keys_mu);
    if (!core_.keys.load()->Open(bytes, key).ok()) return false;
  }
  if (docs_.unsent().NotItsChunk(bytes, key)) return false;
  // The arrival path stores a copy that differs from the stored one over it, after the same
  // checks any arrival passes.
  base::Result<bool> held = docs_.ingest().IngestHeld(bytes, key);
  if (!held.ok()) {
    base::Logf("vsync: replacing a chunk of {} sealed under a key this device does not hold: {}",
               DescribeNote(key.note), held.error().Text());
    return false;
  }
  if (*held) return false;
  docs_.marks().ForgetConverged();  // what the marks say of this store was said of other bytes
  return true;
}

void StaleNotes::LookedForStale(const NoteID& note, bool replaced) {
  base::MutexLock lock(mu_);
  stale_.erase(note);
  if (!replaced) looked_.insert(note);
}

}  // namespace tavry::vsync
