// The file system as the offline check sees it: every read goes through to the disk, every write
// is refused. The stores the check opens then cannot move, copy aside or rewrite anything, even
// where their own reading would (damaged pack records are copied aside on first read), so the
// check stays safe beside the running program.
//
//   vsync::FSBlobStore blobs(hidden + "/sync", ReadOnlyFs());
//
// Thread safety: stateless; as safe as the system's file system.
#ifndef TAVRY_DOCTOR_READ_ONLY_FS_H_
#define TAVRY_DOCTOR_READ_ONLY_FS_H_

#include "base/error.h"
#include "vsync/fsys/fsys.h"

namespace tavry::doctor {

// What every refused write returns.
inline const base::Error ErrCheckWritesNothing =
    base::Error::New("doctor: the check writes nothing to the vault");

// The process's one read-only view of the system's file system.
vsync::Fs& ReadOnlyFs();

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_READ_ONLY_FS_H_
