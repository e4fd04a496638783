/*
 * Lends running-sum buffers, the last returned going out first, and holds the mutex only while
 * touching the free list; Take allocates after releasing it.
 */
#include "crdt/colstore/acc_pool.h"

#include "base/mutex.h"

namespace tavry::crdt::colstore {

AccBufferPool& AccBufferPool::Global() {
  static AccBufferPool* pool = new AccBufferPool();  // never destroyed: iterators may outlive main
  return *pool;
}

std::vector<Acc> AccBufferPool::Take(size_t n) {
  std::vector<Acc> buf;
  {
    base::MutexLock lock(mu_);
    if (!free_.empty()) {
      buf = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (buf.capacity() < n) {
    buf = std::vector<Acc>();
    buf.reserve(std::max<size_t>(n, 65));
  }
  buf.clear();
  return buf;
}

void AccBufferPool::Give(std::vector<Acc>&& buf) {
  // A buffer without room would take up a slot and save no later allocation.
  if (buf.capacity() == 0) return;
  buf.clear();
  base::MutexLock lock(mu_);
  if (free_.size() < kMaxKept) free_.push_back(std::move(buf));
}

}  // namespace tavry::crdt::colstore
