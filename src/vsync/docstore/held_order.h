// Which of the quarantine's held chunks a retry pass tries, and in what order: a chunk that
// waits, directly or through other held chunks, on a change this device holds nowhere is not
// tried; the rest are tried parents first, so a chain held newest first lands in one pass.
//
//   std::vector<Heads> deps = HeldDepsOf(held);
//   std::vector<bool> blocked = BlockedHeld(held, graph_of);
//   for (size_t i : RetryOrder(held, deps, blocked)) ...retry held[i]...
#ifndef TAVRY_VSYNC_DOCSTORE_HELD_ORDER_H_
#define TAVRY_VSYNC_DOCSTORE_HELD_ORDER_H_

#include <functional>
#include <vector>

#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/quarantine.h"

namespace tavry::vsync {

// The dependencies each held chunk's change names, in header order; none for a chunk without
// change bytes or whose header does not parse.
std::vector<Heads> HeldDepsOf(const std::vector<HeldChunk>& held);

// Per held chunk: true when one of its waits is neither in its note's graph, covered by the
// note's snapshot, nor itself held, or when it waits on a held chunk so blocked. `graph_of` gives
// a note's graph with its covered hashes, or null when it does not load: such a note blocks
// nothing. It is asked once per note.
std::vector<bool> BlockedHeld(const std::vector<HeldChunk>& held,
                              const std::function<const NoteGraph*(const NoteID&)>& graph_of);

// The indexes of the chunks not blocked, each after the held chunks of its note that its change
// builds on (`deps`, as HeldDepsOf gives), otherwise oldest first. A cycle is broken at the
// chunk met first.
std::vector<size_t> RetryOrder(const std::vector<HeldChunk>& held, const std::vector<Heads>& deps,
                               const std::vector<bool>& blocked);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_HELD_ORDER_H_
