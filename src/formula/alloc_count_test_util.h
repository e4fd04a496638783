// The memory a piece of work takes, for tests and benchmarks of how much a parse holds. Linking
// this replaces operator new and delete for the whole program, so that every allocation counts.
//
//   size_t peak = formula::testing::PeakBytesOf([&] { Parse(text, nullptr); });
//
// Thread safety: the counters are atomic, but a peak is only meaningful while nothing else runs.
#ifndef TAVRY_FORMULA_ALLOC_COUNT_TEST_UTIL_H_
#define TAVRY_FORMULA_ALLOC_COUNT_TEST_UTIL_H_

#include <cstddef>
#include <functional>

namespace tavry::formula::testing {

// The most memory held at once while `work` runs, above what was held when it began.
size_t PeakBytesOf(const std::function<void()>& work);

}  // namespace tavry::formula::testing

#endif  // TAVRY_FORMULA_ALLOC_COUNT_TEST_UTIL_H_
