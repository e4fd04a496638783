// Small file-system helpers at the operating-system boundary; paths are the system's own.
// Every failure is an OsError (base/os_error.h), so callers can ask Is(err, ErrNotExist).
//
//   TAVRY_RETURN_IF_ERROR(MakeDirs("/v/.tavry/trash/a", 0755));
//   TAVRY_ASSIGN_OR_RETURN(std::string text, ReadFile("/v/a.md"));
#ifndef TAVRY_BASE_FS_H_
#define TAVRY_BASE_FS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::base {

// Creates `path` and every missing ancestor with `mode` (before the umask). A path that already is
// a folder is no error; one that exists as something else fails with ENOTDIR.
Result<void> MakeDirs(const std::string& path, mode_t mode);

// The whole file; "open <path>: ..." or "read <path>: ..." on failure.
Result<std::string> ReadFile(const std::string& path);

// The details of the entry itself (a symbolic link is not followed).
Result<struct stat> Lstat(const std::string& path);

// Removes a file or an empty folder.
Result<void> Remove(const std::string& path);

// Removes `path` with everything below it without following symbolic links; a path that does not
// exist is no error. Stops at the first failure.
Result<void> RemoveAll(const std::string& path);

// The names in a folder (not "." and ".."), sorted in byte order.
Result<std::vector<std::string>> ReadDirNames(const std::string& path);

}  // namespace tavry::base

#endif  // TAVRY_BASE_FS_H_
