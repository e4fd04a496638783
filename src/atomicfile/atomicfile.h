// Atomic replacement of a file: a reader, or the disk after a crash, sees the old content or the
// new one, never a mix. Every file the program writes goes through here.
//
//   TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile("/v/.tavry/localsettings.json", bytes, 0600));
//
// The data goes to a new temporary file beside the target (".<name>.tmp<digits>", created
// exclusively), which gets exactly `mode` (whatever the umask), is written, synced and closed, and
// is then renamed over the target; finally the folder is synced so the rename itself is durable.
// Missing folders above the target are created with mode 0755 and stay even when a later step
// fails. Holds no lock: of two concurrent writes to one path the last rename wins, whole.
#ifndef TAVRY_ATOMICFILE_ATOMICFILE_H_
#define TAVRY_ATOMICFILE_ATOMICFILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::atomicfile {

// Replaces or creates the file at `path` with exactly `data` and permission bits `mode`.
// Errors: the folder creation's or the temporary file creation's own error; then
//   "writing <tmp>: <cause>", "syncing <tmp>: <cause>", "closing <tmp>: <cause>",
//   "renaming <tmp> to <path>: <cause>"
// each keeping its cause's identity. After any failure the target keeps its old content and no
// temporary file stays behind.
base::Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace tavry::atomicfile

#endif  // TAVRY_ATOMICFILE_ATOMICFILE_H_
