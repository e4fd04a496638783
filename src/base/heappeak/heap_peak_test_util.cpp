/*
 * Replaces the global operator new and delete so that heap use is counted in two atomics, the
 * bytes live now and their highest value. A HeapPeak resets the shared peak when made and later
 * reports the rise above its start, which is why two cannot measure at the same time.
 */
#include "base/heappeak/heap_peak_test_util.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* CountedOrNull(size_t n) noexcept {
  // operator new must give a non-null pointer even for 0 bytes, which malloc need not do.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  size_t now = live_bytes += malloc_usable_size(p);
  size_t peak = peak_bytes.load();
  // A failed exchange reloads `peak`, so the loop ends once the value is stored or another thread
  // has stored one at least as high.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void* Counted(size_t n) {
  void* p = CountedOrNull(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  // The size has to be asked before free, and by the same measure as when it was added.
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }
// The library's temporary buffers (std::stable_sort's) come from the nothrow forms: they too must
// come from malloc, or the delete above frees what another allocator made.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedOrNull(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedOrNull(n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }

namespace tavry::base {

HeapPeak::HeapPeak() : start_(live_bytes.load()) { peak_bytes = start_; }

size_t HeapPeak::Above() const { return peak_bytes.load() - start_; }

}  // namespace tavry::base
