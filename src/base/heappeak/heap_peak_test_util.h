// The most heap memory a piece of code holds at once, for tests that bound it. Linking this file
// replaces the program's operator new and delete with ones that count every allocation (by its
// usable size), so it belongs only in test programs that measure.
//
//   base::HeapPeak peak;
//   Load(input);
//   EXPECT_LT(peak.Above(), 32 << 20);
#ifndef TAVRY_BASE_HEAPPEAK_HEAP_PEAK_TEST_UTIL_H_
#define TAVRY_BASE_HEAPPEAK_HEAP_PEAK_TEST_UTIL_H_

#include <cstddef>

namespace tavry::base {

// Measures from its making: one at a time, on a thread whose work is the only work running.
class HeapPeak {
 public:
  HeapPeak();
  // The most bytes held at once since the making, above what was held then.
  size_t Above() const;

 private:
  size_t start_;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_HEAPPEAK_HEAP_PEAK_TEST_UTIL_H_
