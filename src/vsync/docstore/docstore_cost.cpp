// The store's read-cost counters, and the hooks the coordinator installs when the vault opens.
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

vsync::Cost DocStore::Cost() const {
  return {blobs_.StatCalls(), blobs_.PackOpens(), blobs_.SnapshotReads(), snapshots_.Reads(),
          replays_.load()};
}

void DocStore::SetBatchApplied(
    std::function<void(const std::vector<NoteID>&, bool first)> applied) {
  batch_applied_ = std::move(applied);
}

}  // namespace tavry::vsync
