/*
 * Climbs from the path to its nearest existing ancestor and asks that file system for its space:
 * for "/data/m/x" with only "/data" present, "/data" is asked.
 */
#include "modelfetch/free_bytes.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "base/os_error.h"

namespace tavry::modelfetch {

base::Result<int64_t> FreeBytes(const std::string& path) {
  std::filesystem::path at =
      path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  struct stat st {};
  // "/" is its own parent, so comparing the two ends the climb there.
  while (::lstat(at.c_str(), &st) != 0 && at.has_parent_path() && at.parent_path() != at) {
    at = at.parent_path();
  }
  struct statvfs fs {};
  if (::statvfs(at.c_str(), &fs) != 0) return base::OsError("statfs", at.string(), errno);
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

}  // namespace tavry::modelfetch
