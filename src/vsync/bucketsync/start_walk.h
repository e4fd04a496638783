// Where a note's history in a shared scope begins, as hashes of its chunk graph.
#ifndef TAVRY_VSYNC_BUCKETSYNC_START_WALK_H_
#define TAVRY_VSYNC_BUCKETSYNC_START_WALK_H_

#include <cstddef>
#include <set>

#include "vsync/docstore/chunk_graph.h"

namespace tavry::vsync {

// Fetches and pushes carry at most this many chunks.
inline constexpr size_t kMaxBatchChunks = 256;

// Every hash reached from `heads` through the parents the graph records, the heads included,
// each once; iterative, so a long history cannot run the stack out.
std::set<Hash32> ReachedFrom(const NoteGraph& graph, const Heads& heads);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_BUCKETSYNC_START_WALK_H_
