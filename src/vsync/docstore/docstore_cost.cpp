// The store's read-cost counters.
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

vsync::Cost DocStore::Cost() const {
  return {blobs_.StatCalls(), blobs_.PackOpens(), blobs_.SnapshotReads(), snapshots_.Reads(),
          replays_.load()};
}

}  // namespace tavry::vsync
