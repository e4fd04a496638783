// Atomic replacement of a file: a reader, or the disk after a crash, sees the old content or the
// new one, never a mix. Every file the program writes goes through here.
//
//   TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile("/v/.tavry/localsettings.json", bytes, 0600));
//
// The data goes to a new temporary file beside the target (".<name>.tmp<digits>", created
// exclusively), which gets exactly `mode` (whatever the umask; WriteKeepingMode and ExchangeFile
// keep the replaced file's), is written, synced and closed, and is then renamed over the target;
// finally the folder is synced so the rename itself is durable.
// Missing folders above the target are created with mode 0755 and stay even when a later step
// fails. Holds no lock: of two concurrent writes to one path the last rename wins, whole.
#ifndef TAVRY_ATOMICFILE_ATOMICFILE_H_
#define TAVRY_ATOMICFILE_ATOMICFILE_H_

#include <sys/types.h>

#include <functional>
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

// As WriteFile without either sync: readers see the old content or the new whole, but after a
// crash the target may hold the old content, the new, nothing at all or be missing. Only for a
// file its readers check and rebuild from what it was made of, written too often to sync each.
base::Result<void> WriteFileUnsynced(const std::string& path, std::string_view data, mode_t mode);

// As WriteFile for a file the user owns and may have given permission bits of their own (a note):
// the file keeps the bits it has (setuid, setgid and sticky dropped); a new file, or one that was
// not a regular file, is made with `mode` trimmed by the umask, as any program's new file is.
base::Result<void> WriteKeepingMode(const std::string& path, std::string_view data, mode_t mode);

// The next piece of a file's data: empty at the end. The view needs to stay valid only until the
// next call.
using Source = std::function<base::Result<std::string_view>()>;

// As WriteFile, with the data taken piece by piece, so that a large file never has to be in
// memory whole. A source's error is answered as it is, the target left as it was.
base::Result<void> WriteFileFrom(const std::string& path, const Source& next, mode_t mode);

// Whether `name` (a file name, no folder) is one these writes give their temporary files:
// "." + the target's name + ".tmp" + digits.
bool IsTempName(std::string_view name);

// What ExchangeFile put in place of what.
struct Exchanged {
  // The file that stood at the path until the exchange, now under a temporary name beside it (its
  // own inode, so writes still in flight on it land there too); empty when no file stood there.
  // The caller reads it and then removes it with Discard, or puts it back with Restore.
  std::string displaced;
  // The folder `displaced` lies below when the exchange was made by ExchangeFileBeneath (then
  // `displaced` is relative to it); empty for ExchangeFile, whose `displaced` is a whole path.
  std::string root;
};

// As WriteFile, but the new file is swapped with the one at `path` in one step (RENAME_EXCHANGE)
// instead of being renamed over it, so the caller can see exactly what it replaced: a change
// another program saved between the caller's last look at the file and the swap is never lost.
// With no file at `path` the new one is renamed in without replacing anything. Permission bits as
// WriteKeepingMode gives them. A file system without the exchange fails with EINVAL (Is it with
// base::OsErrorNode); nothing is replaced then.
base::Result<Exchanged> ExchangeFile(const std::string& path, std::string_view data, mode_t mode);

// The writes below the folder `root` (a vault) of the file at `rel`, a path relative to it: the
// missing folders are made, and the target and its temporary reached, without following any
// symbolic link on the way, so a folder swapped for a link never leads a write outside `root`.
// A link standing at `rel` itself is left as it is and the write refused with ELOOP (see
// base::IsLinkRefusal). Otherwise as WriteFile, WriteKeepingMode and ExchangeFile, with messages
// naming root + "/" + rel.
base::Result<void> WriteFileBeneath(const std::string& root, const std::string& rel,
                                    std::string_view data, mode_t mode);
base::Result<void> WriteKeepingModeBeneath(const std::string& root, const std::string& rel,
                                           std::string_view data, mode_t mode);
// Whether an exchange, or a Discard, syncs the folder before it returns. kLater is for a caller
// writing many files at once: it syncs each folder once, with SyncFolderBeneath, after the last
// of them, and until then a crash may leave any of them as it was before.
enum class FolderSync : bool { kNow, kLater };
base::Result<Exchanged> ExchangeFileBeneath(const std::string& root, const std::string& rel,
                                            std::string_view data, mode_t mode,
                                            FolderSync folder_sync = FolderSync::kNow);

// Removes the displaced file of an exchange and syncs the folder (with kNow).
void Discard(const Exchanged& exchanged, FolderSync folder_sync = FolderSync::kNow);
// Syncs the folder `dir` below `root` (a vault; "." is the root itself), reached following no
// link, so that the renames and removals made in it are durable.
base::Result<void> SyncFolderBeneath(const std::string& root, const std::string& dir);
// Swaps the displaced file back into `path` (the exchanged-in file leaves under the displaced
// name and is removed); `path` is relative to the exchange's `root` when it has one. Errors: the
// exchange's.
base::Result<void> Restore(const std::string& path, const Exchanged& exchanged);

}  // namespace tavry::atomicfile

#endif  // TAVRY_ATOMICFILE_ATOMICFILE_H_
