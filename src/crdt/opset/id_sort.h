// Internal to the op set: sorting records that name a stretch of ids by their first id.
#ifndef TAVRY_CRDT_OPSET_ID_SORT_H_
#define TAVRY_CRDT_OPSET_ID_SORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavry::crdt::opset {

namespace id_sort_internal {

// Records are sorted by (actor, first counter) taken as one 96-bit number, 11 bits at a time from
// the lowest. Deletes split a loaded text into nearly one run per op, and a comparison sort of
// that many cost most of what the one-pass load saves. Digits that every record shares are
// skipped: a document's counters rarely pass 2^22 and its actors rarely 2^11.
constexpr int kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;

template <typename Run>
size_t DigitAt(const Run& r, int shift) {
  if (shift >= 64) return (r.actor >> (shift - 64)) & (kDigits - 1);
  uint64_t v = r.first_counter >> shift;
  if (shift + kDigitBits > 64) v |= uint64_t{r.actor} << (64 - shift);
  return v & (kDigits - 1);
}

}  // namespace id_sort_internal

// Sorts `runs` by (actor, first_counter), stably; `Run` has those two fields (uint32_t and
// uint64_t) and is default-constructible and copyable.
template <typename Run>
void SortById(std::vector<Run>& runs) {
  using id_sort_internal::DigitAt;
  using id_sort_internal::kDigitBits;
  using id_sort_internal::kDigits;
  if (runs.empty()) return;
  uint64_t counter_or = 0, counter_and = ~uint64_t{0};
  uint32_t actor_or = 0, actor_and = ~uint32_t{0};
  for (const Run& r : runs) {
    counter_or |= r.first_counter;
    counter_and &= r.first_counter;
    actor_or |= r.actor;
    actor_and &= r.actor;
  }
  Run shared{};
  shared.first_counter = counter_or ^ counter_and;
  shared.actor = actor_or ^ actor_and;
  std::vector<Run> scratch(runs.size());
  for (int shift = 0; shift < 96; shift += kDigitBits) {
    if (DigitAt(shared, shift) == 0) continue;  // no two records differ in this digit
    std::array<size_t, kDigits> start{};
    for (const Run& r : runs) start[DigitAt(r, shift)]++;
    size_t at = 0;
    for (size_t& s : start) at += std::exchange(s, at);
    for (const Run& r : runs) scratch[start[DigitAt(r, shift)]++] = r;
    runs.swap(scratch);
  }
}

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_ID_SORT_H_
