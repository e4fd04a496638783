/*
 * Subtracts one reading of the counters from another and words the difference as a log line
 * suffix.
 */
#include "vsync/docstore/cost.h"

#include <fmt/format.h>

namespace tavry::vsync {

Cost Cost::Since(const Cost& earlier) const {
  // The values are matched to the fields by position, so their order must follow the declaration
  // order in Cost.
  return {stats - earlier.stats, pack_opens - earlier.pack_opens,
          snapshot_reads - earlier.snapshot_reads, snap_reads - earlier.snap_reads,
          replays - earlier.replays};
}

std::string Cost::String() const {
  if (stats == 0 && pack_opens == 0 && snapshot_reads == 0 && snap_reads == 0 && replays == 0) {
    return "";
  }
  return fmt::format(
      ", cost {} stat(s), {} pack open(s), {} snapshot read(s), {} snapshot payload(s), {} "
      "replay(s)",
      stats, pack_opens, snapshot_reads, snap_reads, replays);
}

}  // namespace tavry::vsync
