// The sweep of what writes an earlier run never finished left in a vault's folder.
//
//   vault::SweepStaleTemps(*v, [&](const std::string& rel, const std::string& bytes) {
//     return store.HoldsText(rel, bytes);
//   });
//
// Thread safety: reads and removes files only; any thread, beside the vault's own writes.
#ifndef TAVRY_VAULT_STALE_TEMPS_H_
#define TAVRY_VAULT_STALE_TEMPS_H_

#include <functional>
#include <string>

#include "vault/vault.h"

namespace tavry::vault {

// Whether `bytes` are exactly what the store would write for the note at `rel` now.
using StoredText = std::function<bool(const std::string& rel, const std::string& bytes)>;

// Removes the temporary files older than this process that interrupted writes left: in '.tavry'
// every one; in the note folders (hidden ones skipped) only a regular file named exactly as a
// note write names its temporary (".<note>.tmp<number>"), not older than the vault ('.tavry's
// birth, or its oldest record when older), that is still without permission bits (a write cut
// short while filling it), empty, or whose bytes equal the note file beside it or, with `stored`,
// the store's text for that note. Any other such file may hold the only copy of a save another
// program made (the file an exchanging write displaced), and is kept and logged. The files of this
// run's own writes are younger, and never touched.
void SweepStaleTemps(const Vault& vault, const StoredText& stored);

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_STALE_TEMPS_H_
