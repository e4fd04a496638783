/*
 * Rewrites the packs of a vault under its lock and adds up what that reclaimed. The keys are read
 * before the lock is asked for, and the store is opened and listed only once the lock is held.
 */
#include "doctor/compact.h"

#include "doctor/check.h"
#include "i18n/i18n.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::doctor {

base::Result<Compacted> Compact(const std::string& root, vsync::Fs& fs) {
  const std::string hidden = root + "/.tavry";
  if (auto ring = ReadKeyringOnly(hidden); !ring.ok()) {
    return base::Error::Wrap(i18n::Tr("cannot read the vault keys: "), ring.error());
  }
  // A pack rewritten while the program appends to it loses what was appended meanwhile.
  auto lock = reconcile::LockVault(hidden);
  if (!lock.ok()) {
    if (base::Is(lock.error(), reconcile::ErrVaultBusy)) {
      return base::Error::New(i18n::Tr(kVaultOpenText));
    }
    return lock.error();
  }
  vsync::FSBlobStore blobs(hidden + "/sync", fs);
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes, blobs.ListNotes());
  Compacted out;
  for (const base::Result<int64_t>& reclaimed : blobs.CompactPacks(notes)) {
    // Results of 120, 0 and an error give 120 bytes and 1 note.
    if (!reclaimed.ok() || *reclaimed <= 0) continue;
    out.bytes += *reclaimed;
    ++out.notes;
  }
  (*lock)->Release();
  return out;
}

}  // namespace tavry::doctor
