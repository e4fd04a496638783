// Small file-system helpers at the operating-system boundary; paths are the system's own.
// Every failure is an OsError (base/os_error.h), so callers can ask Is(err, ErrNotExist).
//
//   TAVRY_RETURN_IF_ERROR(MakeDirs("/v/.tavry/trash/a", 0755));
//   TAVRY_ASSIGN_OR_RETURN(std::string text, ReadFile("/v/a.md"));
#ifndef TAVRY_BASE_FS_H_
#define TAVRY_BASE_FS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::base {

// Creates `path` and every missing ancestor with `mode` (before the umask). A path that already is
// a folder is no error; one that exists as something else fails with ENOTDIR.
Result<void> MakeDirs(const std::string& path, mode_t mode);

// The whole file; "open <path>: ..." or "read <path>: ..." on failure.
Result<std::string> ReadFile(const std::string& path);
// What is left of the open file `fd` (which stays open); "read <name>: ..." on failure.
Result<std::string> ReadToEnd(int fd, const std::string& name);
// At most the first `limit` bytes of the regular file; "open <path>: ..." or "read <path>: ..." on
// failure, also for anything that is not a regular file (a pipe is never waited on).
Result<std::string> ReadFileHead(const std::string& path, size_t limit);
// The same for a file of the program's own (a token, a record): a symbolic link in its place is
// refused too ("open <path>: too many levels of symbolic links").
Result<std::string> ReadOwnFileHead(const std::string& path, size_t limit);
// The rest of the open file `fd`, which is closed afterwards; "read <path>: ..." on failure.
Result<std::string> ReadOpenFile(int fd, const std::string& path);

// The details of the entry itself (a symbolic link is not followed).
Result<struct stat> Lstat(const std::string& path);

// Removes a file or an empty folder.
Result<void> Remove(const std::string& path);

// Removes `path` with everything below it without following symbolic links; a path that does not
// exist is no error. Stops at the first failure.
Result<void> RemoveAll(const std::string& path);

// Renames `from` to `to` but never over an existing entry (RENAME_NOREPLACE); an existing `to`
// fails with EEXIST (Is(err, ErrExist)). File systems without that flag get a check right before a
// plain rename.
Result<void> RenameNoReplace(const std::string& from, const std::string& to);

// Makes the folder's entries (a rename, a new file) durable.
Result<void> SyncDir(const std::string& path);

// The entry's modification time in milliseconds since the Unix epoch.
inline int64_t ModTimeMillis(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// What a walk does with an entry it cannot read.
enum class WalkErrors { kSkip, kStop };

// Visits every entry below `root` depth first, the names of each folder in byte order, without
// following symbolic links: `visit` gets the path relative to `root` ("/"-separated) and the
// entry's own details, and for a folder answers whether to go inside. A missing root and entries
// that vanish during the walk are passed over; other failures are passed over with kSkip, and end
// the walk with their error with kStop. An explicit stack keeps deep trees off the call stack.
Result<void> WalkTree(
    const std::string& root,
    const std::function<bool(const std::string& rel, const struct stat& st)>& visit,
    WalkErrors errors);

// The names in a folder (not "." and ".."), sorted in byte order.
Result<std::vector<std::string>> ReadDirNames(const std::string& path);

}  // namespace tavry::base

#endif  // TAVRY_BASE_FS_H_
