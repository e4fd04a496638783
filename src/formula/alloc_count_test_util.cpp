/*
 * Replaces the global operator new and delete with versions that track live heap bytes and their
 * peak; PeakBytesOf lowers the peak to the current total, runs the work and returns the rise.
 */
#include "formula/alloc_count_test_util.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* Counted(size_t n) {
  // malloc(0) may return null, which would look like exhausted memory here.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  size_t now = live_bytes += malloc_usable_size(p);
  size_t peak = peak_bytes.load();
  // A failed exchange reloads peak, so the loop ends once a total at least this high is stored.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

// In this file with PeakBytesOf, so that whatever calls it links them too.
void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace tavry::formula::testing {

size_t PeakBytesOf(const std::function<void()>& work) {
  const size_t before = live_bytes.load();
  peak_bytes = before;
  work();
  return peak_bytes.load() - before;
}

}  // namespace tavry::formula::testing
