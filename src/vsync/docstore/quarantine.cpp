/*
 * Keeps held chunks in two maps that change together under one lock: one finds a chunk by key, the
 * other orders the keys by arrival number. A running byte total decides when Put must evict from
 * the front of that order. Refresh, Replace and Reseal change an entry without touching its
 * arrival number, so a retried chunk does not become younger. The generation moves when a chunk
 * enters or leaves, not when its contents change.
 */
#include "vsync/docstore/quarantine.h"

#include "base/log.h"

namespace tavry::vsync {
namespace {

size_t Weight(const HeldChunk& h) { return h.chunk.size() + (h.change ? h.change->size() : 0); }

void LogEvicted(const std::map<NoteID, int>& evicted) {
  for (const auto& [note, n] : evicted) {
    base::Logf("vsync: the quarantine let go of {} held chunk(s) of {} to make room", n,
               DescribeNote(note));
  }
}

}  // namespace

// Needs a non-empty order_, and relies on each of its keys being in held_. The weight is taken off
// before the entry is erased, as it is computed from that entry. `evicted` gathers this call's
// drops for the log, while evicted_ keeps the running totals.
void Quarantine::EvictOldestLocked(std::map<NoteID, int>& evicted) {
  auto oldest = order_.begin();
  auto it = held_.find(oldest->second);
  bytes_ -= Weight(it->second.held);
  ++evicted[it->first.note];
  ++evicted_[it->first.note];
  held_.erase(it);
  order_.erase(oldest);
  ++gen_;
}

bool Quarantine::Put(HeldChunk held) {
  const size_t weight = Weight(held);
  std::map<NoteID, int> evicted;
  {
    base::MutexLock lock(mu_);
    // Checked before the size, so a repeat of a held key neither evicts others nor counts as an
    // eviction.
    if (held_.count(held.key)) return false;
    if (weight > budget_) {
      ++evicted_[held.key.note];
      ++evicted[held.key.note];
    } else {
      while (!order_.empty() && bytes_ + weight > budget_) EvictOldestLocked(evicted);
      const uint64_t seq = next_seq_++;
      order_.emplace(seq, held.key);
      // Copied first, because `held` is moved into the entry in the same call that needs the key.
      const ChunkKey key = held.key;
      held_.emplace(key, Entry{seq, std::move(held)});
      bytes_ += weight;
      ++gen_;
    }
  }
  // Logged from the local counts once the lock is released, so other callers do not wait on the
  // log.
  LogEvicted(evicted);
  return weight <= budget_;
}

bool Quarantine::Refresh(HeldChunk held) {
  base::MutexLock lock(mu_);
  auto it = held_.find(held.key);
  if (it == held_.end()) return false;
  bytes_ = bytes_ - Weight(it->second.held) + Weight(held);
  it->second.held = std::move(held);
  return true;
}

bool Quarantine::Replace(const ChunkKey& key, std::vector<uint8_t> sealed) {
  base::MutexLock lock(mu_);
  auto it = held_.find(key);
  if (it == held_.end()) return false;
  // Only the sealed size is swapped in the total; the opened bytes stay and remain counted.
  bytes_ = bytes_ - it->second.held.chunk.size() + sealed.size();
  it->second.held.chunk = std::move(sealed);
  return true;
}

void Quarantine::Remove(const ChunkKey& key) {
  base::MutexLock lock(mu_);
  auto it = held_.find(key);
  if (it == held_.end()) return;
  bytes_ -= Weight(it->second.held);
  order_.erase(it->second.seq);
  held_.erase(it);
  ++gen_;
}

bool Quarantine::Holding(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  return held_.count(key) > 0;
}

Heads Quarantine::WaitsOf(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  auto it = held_.find(key);
  return it == held_.end() ? Heads{} : it->second.held.awaits;
}

std::vector<std::pair<Hash32, Heads>> Quarantine::WaitsOf(const NoteID& note) const {
  std::vector<std::pair<Hash32, Heads>> out;
  base::MutexLock lock(mu_);
  // The scan relies on keys sorting by note first and on the zero hash sorting lowest, so it
  // starts at the note's first chunk and stops at the next note.
  for (auto it = held_.lower_bound(ChunkKey{note, Hash32{}});
       it != held_.end() && it->first.note == note; ++it) {
    if (!it->second.held.awaits.empty()) out.emplace_back(it->first.hash, it->second.held.awaits);
  }
  return out;
}

HeldChanges Quarantine::ChangesOf(const NoteID& note) const {
  HeldChanges out;
  base::MutexLock lock(mu_);
  for (auto it = held_.lower_bound(ChunkKey{note, Hash32{}});
       it != held_.end() && it->first.note == note; ++it) {
    if (it->second.held.change) out[it->first.hash] = *it->second.held.change;
  }
  return out;
}

std::vector<HeldChunk> Quarantine::Snapshot() const {
  std::vector<HeldChunk> out;
  base::MutexLock lock(mu_);
  out.reserve(order_.size());
  for (const auto& [seq, key] : order_) out.push_back(held_.at(key).held);
  return out;
}

std::vector<HeldReason> Quarantine::Reasons() const {
  std::vector<HeldReason> out;
  base::MutexLock lock(mu_);
  out.reserve(order_.size());
  for (const auto& [seq, key] : order_) out.push_back({key, held_.at(key).held.why});
  return out;
}

std::optional<std::map<NoteID, int64_t>> Quarantine::Evictions() const {
  base::MutexLock lock(mu_);
  if (evicted_.empty()) return std::nullopt;
  return evicted_;
}

size_t Quarantine::size() const {
  base::MutexLock lock(mu_);
  return held_.size();
}

size_t Quarantine::bytes() const {
  base::MutexLock lock(mu_);
  return bytes_;
}

int Quarantine::Reseal(
    const std::function<std::optional<std::vector<uint8_t>>(const HeldChunk&)>& reseal) {
  base::MutexLock lock(mu_);
  int n = 0;
  for (auto& [key, e] : held_) {
    auto fresh = reseal(e.held);
    if (!fresh) continue;
    bytes_ = bytes_ - e.held.chunk.size() + fresh->size();
    e.held.chunk = *std::move(fresh);
    ++n;
  }
  return n;
}

}  // namespace tavry::vsync
