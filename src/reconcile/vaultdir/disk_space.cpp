/*
 * Turns one statfs answer into byte counts, using f_bavail so that blocks reserved for root are
 * left out of the free figure.
 */
#include "reconcile/vaultdir/disk_space.h"

#include <sys/statfs.h>

namespace tavry::reconcile {

std::optional<DiskSpace> DiskSpaceOf(const std::string& path) {
  struct statfs st {};
  if (statfs(path.c_str(), &st) != 0) return std::nullopt;
  const auto block = static_cast<uint64_t>(st.f_bsize);
  return DiskSpace{block * static_cast<uint64_t>(st.f_bavail),
                   block * static_cast<uint64_t>(st.f_blocks)};
}

}  // namespace tavry::reconcile
