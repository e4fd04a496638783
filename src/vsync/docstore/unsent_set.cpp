#include "vsync/docstore/unsent_set.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/mutex.h"

namespace tavry::vsync {

UnsentSet::~UnsentSet() {
  base::MutexLock lock(tasks_mu_);
  tasks_.clear();  // each jthread joins
}

void UnsentSet::Record(const std::vector<ChunkKey>& keys) {
  if (keys.empty()) return;
  bool overflowed = false;
  {
    base::MutexLock lock(mu_);
    for (const ChunkKey& k : keys) {
      if (keys_.size() < size_t(cap_)) {
        keys_.insert(k);
        continue;
      }
      if (keys_.contains(k)) continue;
      if (!overflowed) {
        overflowed = true;
        ++overflow_seq_;
      }
      overflowed_[k.note] = overflow_seq_;
    }
    overflowed = overflowed && on_overflow_;
  }
  if (overflowed) StartOverflowTask();
}

void UnsentSet::StartOverflowTask() {
  std::function<void()> fn;
  {
    base::MutexLock lock(mu_);
    fn = on_overflow_;
  }
  if (!fn) return;
  base::MutexLock lock(tasks_mu_);
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::jthread([fn = std::move(fn), done] {
                      fn();
                      *done = true;
                    }),
                    done});
}

void UnsentSet::SetCap(int cap) {
  base::MutexLock lock(mu_);
  cap_ = cap > 0 ? cap : kDefaultUnsentCap;
}

void UnsentSet::OnOverflow(std::function<void()> fn) {
  base::MutexLock lock(mu_);
  on_overflow_ = std::move(fn);
}

bool UnsentSet::Empty() const {
  base::MutexLock lock(mu_);
  return keys_.empty() && overflowed_.empty();
}

bool UnsentSet::Overflowed() const {
  base::MutexLock lock(mu_);
  return !overflowed_.empty();
}

std::vector<ChunkKey> UnsentSet::Keys() const {
  base::MutexLock lock(mu_);
  return {keys_.begin(), keys_.end()};
}

std::set<NoteID> UnsentSet::Notes() const {
  base::MutexLock lock(mu_);
  std::set<NoteID> out;
  for (const ChunkKey& k : keys_) out.insert(k.note);
  for (const auto& [note, seq] : overflowed_) out.insert(note);
  return out;
}

bool UnsentSet::Holds(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = keys_.lower_bound(ChunkKey{note, {}});
  return (it != keys_.end() && it->note == note) || overflowed_.contains(note);
}

uint64_t UnsentSet::OverflowMark() const {
  base::MutexLock lock(mu_);
  return overflow_seq_;
}

bool UnsentSet::ClearOverflow(uint64_t mark) {
  base::MutexLock lock(mu_);
  return std::erase_if(overflowed_, [&](const auto& e) { return e.second <= mark; }) > 0;
}

void UnsentSet::Sent(const std::vector<ChunkKey>& keys) {
  base::MutexLock lock(mu_);
  for (const ChunkKey& k : keys) keys_.erase(k);
}

std::optional<ChunkKey> UnsentSet::After(const std::optional<ChunkKey>& after) const {
  base::MutexLock lock(mu_);
  auto it = after ? keys_.upper_bound(*after) : keys_.begin();
  if (it == keys_.end()) return std::nullopt;
  return *it;
}

bool UnsendableSet::TooBig(int64_t size, int64_t limit, const ChunkKey& key) {
  if (size <= limit) return false;
  base::MutexLock lock(mu_);
  if (!keys_.contains(key)) {
    base::Logf("vsync: not pushing chunk {} of {}: {} bytes, past the {} this node can be sent",
               ShortHex(key.hash), DescribeNote(key.note), size, limit);
  }
  keys_[key] = size;
  return true;
}

bool UnsendableSet::Known(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  return keys_.contains(key);
}

std::map<ChunkKey, int64_t> UnsendableSet::Copy() const {
  base::MutexLock lock(mu_);
  return keys_;
}

}  // namespace tavry::vsync
