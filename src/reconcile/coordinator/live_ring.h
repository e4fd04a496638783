// The vault's key ring as it stands: one atomically replaced pointer, so that a master rotation
// or the end of one moves every reader to the new ring at once. Every ring ever installed is kept
// until the vault closes, since the document store and the purge authority reach the ring they
// were given through a plain reference.
//
//   vsync::KeyringPtr ring = cx.ring;   // one load
//   cx.ring->HomeScope();               // one load, kept for the call
//   cx.ring = next;                     // every later load sees `next`
//
// Thread safety: any thread; loads take no lock, a replacement takes `mu_` for the kept list.
#ifndef TAVRY_RECONCILE_COORDINATOR_LIVE_RING_H_
#define TAVRY_RECONCILE_COORDINATOR_LIVE_RING_H_

#include <atomic>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

class LiveRing {
 public:
  LiveRing() = default;
  LiveRing(const LiveRing&) = delete;
  LiveRing& operator=(const LiveRing&) = delete;

  LiveRing& operator=(vsync::KeyringPtr ring) {
    base::MutexLock lock(mu_);
    kept_.push_back(ring);
    now_.store(std::move(ring));
    return *this;
  }
  vsync::KeyringPtr Load() const { return now_.load(); }
  // The pointer lives until the end of the full expression that uses it.
  vsync::KeyringPtr operator->() const { return Load(); }
  vsync::Keyring& operator*() const { return *Load(); }
  operator vsync::KeyringPtr() const { return Load(); }  // NOLINT: reads as the pointer it holds
  explicit operator bool() const { return Load() != nullptr; }

 private:
  std::atomic<vsync::KeyringPtr> now_;
  base::Mutex mu_;
  std::vector<vsync::KeyringPtr> kept_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_LIVE_RING_H_
