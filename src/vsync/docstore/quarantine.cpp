#include "vsync/docstore/quarantine.h"

#include <algorithm>

#include "base/log.h"
#include "base/mutex.h"

namespace tavry::vsync {
namespace {

size_t Weight(const HeldChunk& h) { return h.chunk.size() + (h.change ? h.change->size() : 0); }

}  // namespace

bool Quarantine::Put(HeldChunk held) {
  size_t weight = Weight(held);
  if (weight > budget_) return false;
  std::map<NoteID, int> evicted;
  {
    base::MutexLock lock(mu_);
    for (const HeldChunk& h : held_) {
      if (h.key == held.key) return false;
    }
    while (!held_.empty() && bytes_ + weight > budget_) {
      ++evicted[held_.front().key.note];
      bytes_ -= Weight(held_.front());
      held_.pop_front();
    }
    bytes_ += weight;
    held_.push_back(std::move(held));
  }
  for (const auto& [note, n] : evicted) {
    base::Logf("vsync: the quarantine let go of {} held chunk(s) of {} to make room", n,
               DescribeNote(note));
  }
  return true;
}

bool Quarantine::Holding(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  return std::any_of(held_.begin(), held_.end(), [&](const HeldChunk& h) { return h.key == key; });
}

HeldChanges Quarantine::ChangesOf(const NoteID& note) const {
  HeldChanges out;
  base::MutexLock lock(mu_);
  for (const HeldChunk& h : held_) {
    if (h.key.note == note && h.change) out[h.key.hash] = *h.change;
  }
  return out;
}

std::vector<std::pair<Hash32, Heads>> Quarantine::WaitsOf(const NoteID& note) const {
  std::vector<std::pair<Hash32, Heads>> out;
  base::MutexLock lock(mu_);
  for (const HeldChunk& h : held_) {
    if (h.key.note == note && !h.awaits.empty()) out.emplace_back(h.key.hash, h.awaits);
  }
  return out;
}

std::vector<HeldChunk> Quarantine::TakeAll() {
  base::MutexLock lock(mu_);
  std::vector<HeldChunk> out(std::make_move_iterator(held_.begin()),
                             std::make_move_iterator(held_.end()));
  held_.clear();
  bytes_ = 0;
  return out;
}

std::vector<HeldReason> Quarantine::Reasons() const {
  std::vector<HeldReason> out;
  base::MutexLock lock(mu_);
  for (const HeldChunk& h : held_) out.push_back({h.key, h.why});
  return out;
}

size_t Quarantine::size() const {
  base::MutexLock lock(mu_);
  return held_.size();
}

int Quarantine::Reseal(
    const std::function<std::optional<std::vector<uint8_t>>(const HeldChunk&)>& reseal) {
  base::MutexLock lock(mu_);
  int n = 0;
  for (HeldChunk& h : held_) {
    auto fresh = reseal(h);
    if (!fresh) continue;
    bytes_ = bytes_ - h.chunk.size() + fresh->size();
    h.chunk = *std::move(fresh);
    ++n;
  }
  return n;
}

}  // namespace tavry::vsync
