// Offline compaction: every note's pack file rewritten without its superseded and damaged
// records, for the command line's doctor. Compaction needs the vault to itself: the running
// program appends to the same packs, so it refuses while the vault is open.
//
//   auto done = doctor::Compact("/home/me/Notes");
//   if (done.ok()) ... done->bytes reclaimed from done->notes notes ...;
//
// Thread safety: runs on the caller's thread; holds the vault's lock for the whole run.
#ifndef TAVRY_DOCTOR_COMPACT_H_
#define TAVRY_DOCTOR_COMPACT_H_

#include <cstdint>
#include <string>

#include "base/result.h"
#include "vsync/fsys/fsys.h"

namespace tavry::doctor {

inline constexpr char kVaultOpenText[] = "the vault is open in Tavry; close it before compacting";

struct Compacted {
  int64_t bytes = 0;  // reclaimed in all
  int notes = 0;      // whose pack shrank
};

// Compacts the packs under "<root>/.tavry/sync" through `fs`. The vault's keys are read first, to
// prove the vault opens on this device. A note whose compaction fails is passed over. Errors:
// "cannot read the vault keys: %w"; kVaultOpenText while another holder has the vault's lock, the
// lock's own error when it cannot be taken otherwise; the notes' listing error.
base::Result<Compacted> Compact(const std::string& root, vsync::Fs& fs = vsync::OsFs());

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_COMPACT_H_
