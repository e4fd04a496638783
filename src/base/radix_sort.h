// RadixSort: sorts many values by an unsigned key in a few linear passes. A long document's
// history holds a million ops, and a comparison sort of them costs more than everything else a
// read or save does with them.
//
//   base::RadixSort(ops, 0, std::bit_width(max_counter), [](const Op& op) { return op.counter; });
#ifndef TAVRY_BASE_RADIX_SORT_H_
#define TAVRY_BASE_RADIX_SORT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavry::base {

// Sorts `values` stably by bits [from, to) of key(value), a uint64_t, in passes of at most 11
// bits. REQUIRES: 0 <= from <= to <= 64.
template <typename T, typename Key>
void RadixSort(std::vector<T>& values, int from, int to, Key key) {
  constexpr int kDigitBits = 11;
  const int passes = (to - from + kDigitBits - 1) / kDigitBits;
  if (passes == 0) return;
  const int digit_bits = (to - from + passes - 1) / passes;
  std::vector<T> moved(values.size());
  for (int shift = from; shift < to; shift += digit_bits) {
    std::array<size_t, size_t{1} << kDigitBits> start{};
    auto digit = [&](const T& v) {
      return (uint64_t{key(v)} >> shift) & ((uint64_t{1} << digit_bits) - 1);
    };
    for (const T& v : values) start[digit(v)]++;
    size_t sum = 0;
    for (size_t& s : start) sum += std::exchange(s, sum);
    for (const T& v : values) moved[start[digit(v)]++] = v;
    values.swap(moved);
  }
}

// Sorts each run of values with the same element(value) by operator<, in values sorted by
// element (by RadixSort on part of the order): only a run found out of order is sorted.
template <typename T, typename Element>
void SortRuns(std::vector<T>& values, Element element) {
  const size_t n = values.size();
  for (size_t i = 1; i < n; i++) {
    if (!(values[i] < values[i - 1])) continue;
    auto elem = element(values[i]);
    size_t from = i - 1, to = i + 1;
    while (from > 0 && element(values[from - 1]) == elem) from--;
    while (to < n && element(values[to]) == elem) to++;
    std::sort(values.begin() + static_cast<ptrdiff_t>(from),
              values.begin() + static_cast<ptrdiff_t>(to));
    i = to - 1;
  }
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_RADIX_SORT_H_
