/*
 * Keeps each live note's parsed front matter between calls and derives two cached results from it:
 * the tally of property names and the map from path to block. Both entry points take the lock,
 * compare the generation numbers of the note states and the index with those of their last result,
 * and return that result when neither has moved. Otherwise SyncLocked brings the per-note cache up
 * to date, and the result is rebuilt from it.
 */
#include "reconcile/propkeys/property_cache.h"

#include <algorithm>

#include "base/mutex.h"

namespace tavry::reconcile {

// The result points into `paths` and `notes_`, so the caller must keep `paths` unchanged and hold
// the lock for as long as it uses it.
std::vector<PropertyCache::Placed> PropertyCache::SyncLocked(const NoteStates& states,
                                                             const Index& index,
                                                             std::vector<std::string>& paths) {
  const uint64_t pass = ++pass_;
  states.Visit(
      [&](const vsync::NoteID& id, const NoteRecord& rec) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
        if (rec.deleted || rec.path.empty()) return;
        auto [it, added] = notes_.try_emplace(id);
        Note& note = it->second;
        note.seen = pass;
        // A note whose head is the same keeps its block and counted names, so a rename or a change
        // to the body alone costs no parsing.
        if (!added && note.head == rec.head) return;
        note.head = rec.head;
        frontmatter::Block block = frontmatter::Split(rec.head).block;
        // Counted when the names are asked for: a build of every note's block does not need them.
        note.uses.reset();
        note.block = block.present() ? std::make_shared<const frontmatter::Block>(std::move(block))
                                     : nullptr;
      });
  // Drops notes this pass did not mark: deleted, without a path, or no longer in the states. It
  // runs before any pointer into the map is handed out.
  absl::erase_if(notes_, [&](const auto& entry) { return entry.second.seen != pass; });

  // Positions are collected first because `paths` may reallocate while it grows; pointers into it
  // are taken only once it is complete.
  std::vector<std::pair<vsync::NoteID, size_t>> at;
  paths.clear();
  index.Visit([&](const NoteID& id, const std::string& path) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (!notes_.contains(id)) return;
    at.push_back({id, paths.size()});
    paths.push_back(path);
  });
  std::vector<Placed> placed;
  placed.reserve(at.size());
  for (const auto& [id, i] : at) placed.push_back({&paths[i], &notes_.find(id)->second});
  return placed;
}

std::vector<PropertyKey> PropertyCache::Keys(const NoteStates& states, const Index& index) {
  // Read before the pass: a change during it leaves a stale key, so the next call counts again.
  const uint64_t states_gen = states.Gen(), index_gen = index.Gen();
  base::MutexLock lock(mu_);
  if (keys_ && states_gen_ == states_gen && index_gen_ == index_gen) return *keys_;
  std::vector<std::string> paths;
  std::vector<Placed> placed = SyncLocked(states, index, paths);
  // The tally shows the first spelling it meets, so sorting by path keeps that choice independent
  // of the index's visiting order.
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return *a.path < *b.path; });
  KeyTally tally;
  for (const Placed& p : placed) {
    Note& note = *p.note;
    // Counted once and kept until the note's head changes. A note without front matter gets an
    // empty list, which also marks it as counted.
    if (!note.uses) note.uses = note.block ? KeyUses(*note.block) : std::vector<KeyUse>{};
    tally.Add(*note.uses);
  }
  keys_ = tally.Keys();
  states_gen_ = states_gen;
  index_gen_ = index_gen;
  return *keys_;
}

std::shared_ptr<const PropertyCache::PropsMap> PropertyCache::All(const NoteStates& states,
                                                                  const Index& index) {
  // Read before the build: a change during it leaves a stale mark, so the next call builds again.
  const uint64_t states_gen = states.Gen(), index_gen = index.Gen();
  base::MutexLock lock(mu_);
  if (all_ && all_states_gen_ == states_gen && all_index_gen_ == index_gen) return all_;
  std::vector<std::string> paths;
  auto all = std::make_shared<PropsMap>();
  for (const Placed& p : SyncLocked(states, index, paths)) {
    // The path can be moved because `paths` is local and not read again; the block is copied, as
    // the cache still needs its own.
    if (p.note->block) all->emplace(std::move(*p.path), *p.note->block);
  }
  // Replaces the pointer, not the map behind it, so callers holding the earlier map keep it
  // unchanged.
  all_ = std::move(all);
  all_states_gen_ = states_gen;
  all_index_gen_ = index_gen;
  return all_;
}

}  // namespace tavry::reconcile
