/*
 * Shares one loaded model by counting references under `mu_`, with `loading_` letting a single
 * caller load while the rest wait on `load_ended_`. The slow work, loading and closing, runs with
 * the lock released.
 */
#include "tavry/host/shared_embedder.h"

#include <chrono>

#include "base/log.h"

namespace tavry {

base::Result<std::shared_ptr<embed::Embedder>> SharedEmbedder::Acquire(const base::Context& ctx) {
  base::MutexLock lock(mu_);
  if (!load_ended_.WaitUntil(lock, ctx.stop, ctx.deadline,
                             [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !loading_; })) {
    return ctx.Cause();
  }
  if (e_.model == nullptr) {
    loading_ = true;
    lock.Unlock();
    const auto began = std::chrono::steady_clock::now();
    base::Result<Loaded<embed::Embedder>> got = loaders_.new_embedder(ctx);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    lock.Lock();
    // Cleared before the error check, so after a failed load a waiter wakes, finds no model and
    // tries the load itself.
    loading_ = false;
    load_ended_.NotifyAll();
    if (!got.ok()) return got.error();
    e_ = std::move(got).value();
    base::Logf("[index] model ready in {}ms ({}, {} dims)", ms, e_.model->ModelID(),
               e_.model->Dims());
  }
  ++refs_;
  return e_.model;
}

void SharedEmbedder::Release() {
  Loaded<embed::Embedder> last;
  {
    base::MutexLock lock(mu_);
    if (--refs_ > 0 || e_.model == nullptr) return;
    refs_ = 0;
    // Emptied under the lock, so a later Acquire loads afresh instead of receiving a model about
    // to be closed.
    last = std::exchange(e_, {});
  }
  if (!last.close) return;
  last.close();
  last.model.reset();
  loaders_.release_memory();
}

int SharedEmbedder::RefsForTesting() const {
  base::MutexLock lock(mu_);
  return refs_;
}

}  // namespace tavry
