// The free-space probe of a folder's file system.
#ifndef TAVRY_RECONCILE_VAULTDIR_DISK_SPACE_H_
#define TAVRY_RECONCILE_VAULTDIR_DISK_SPACE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tavry::reconcile {

struct DiskSpace {
  uint64_t free = 0;   // bytes available to unprivileged users
  uint64_t total = 0;  // bytes of the whole file system
};

// The file system holding `path`; nothing when it cannot be asked (a path that does not exist).
std::optional<DiskSpace> DiskSpaceOf(const std::string& path);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VAULTDIR_DISK_SPACE_H_
