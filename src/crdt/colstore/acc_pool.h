// The process-wide pool of running-sum buffers that column iterators reuse, so that the short
// iterators of single reads (GetAcc) allocate nothing in the steady state.
//
//   std::vector<Acc> buf = AccBufferPool::Global().Take(n);   // room for at least n
//   AccBufferPool::Global().Give(std::move(buf));
//
// Thread safety: Take and Give may be called from any thread at once (one mutex).
#ifndef TAVRY_CRDT_COLSTORE_ACC_POOL_H_
#define TAVRY_CRDT_COLSTORE_ACC_POOL_H_

#include <vector>

#include "base/mutex.h"
#include "crdt/colstore/agg.h"

namespace tavry::crdt::colstore {

class AccBufferPool {
 public:
  static AccBufferPool& Global();

  // An empty buffer with room for at least `n` entries (65 when the pool has none to give).
  std::vector<Acc> Take(size_t n);
  // Keeps the buffer's room for a later Take; beyond a few dozen buffers it is released.
  void Give(std::vector<Acc>&& buf);

 private:
  static constexpr size_t kMaxKept = 64;
  base::Mutex mu_;
  std::vector<std::vector<Acc>> free_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_ACC_POOL_H_
