/*
 * Keeps a running total for each kind of claim and refuses one that exceeds what remains, where
 * inflating a stream also raises the per-byte bounds for later ops, rows and string bytes.
 */
#include "crdt/columnar/input_budget.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/inflate.h"

namespace tavry::crdt::columnar {

using base::Error;

uint64_t InputBudget::Left(uint64_t ceiling, uint64_t spent) const {
  // Saturating: a byte count near 2^64 cannot wrap the bound below a small one.
  uint64_t plausible = bytes_read_ > (UINT64_MAX - kSlackItems) / kItemsPerByte
                           ? UINT64_MAX
                           : kSlackItems + bytes_read_ * kItemsPerByte;
  // With 1000 bytes read, the bound is 65536 + 64 * 1000 = 129536 items, unless the ceiling is
  // lower.
  uint64_t bound = std::min(ceiling, plausible);
  return bound - std::min(spent, bound);
}

base::Result<void> InputBudget::Spend(uint64_t n, uint64_t ceiling, uint64_t& spent,
                                      const char* what) {
  uint64_t left = Left(ceiling, spent);
  // Comparing with the remainder avoids the sum `spent + n`, which could wrap for a huge `n`; a
  // refused claim leaves the total unchanged.
  if (n > left) {
    return Error::Wrap(fmt::format("{} claimed past the {} left of the load budget: ", what, left),
                       ErrOverBudget);
  }
  spent += n;
  return base::Ok();
}

base::Result<void> InputBudget::SpendOps(uint64_t n) {
  return Spend(n, ceilings_.ops, ops_, "ops");
}

base::Result<void> InputBudget::SpendRows(uint64_t n) {
  return Spend(n, ceilings_.rows, rows_, "change rows");
}

base::Result<void> InputBudget::SpendStringBytes(uint64_t n) {
  return Spend(n, ceilings_.string_bytes, string_bytes_, "string bytes");
}

base::Result<encoding::Bytes> InputBudget::Inflate(encoding::ByteView stream) {
  // Cannot underflow: each output is capped by what was left before it.
  uint64_t left = ceilings_.inflated_bytes - inflated_;
  size_t cap = static_cast<size_t>(std::min<uint64_t>(left, base::kMaxInflatedBytes));
  auto out = base::InflateRaw(stream, cap);
  if (!out.ok()) {
    // When the per-stream limit is the smaller one, its error passes through unchanged instead of
    // being reported as a spent budget.
    if (cap == left && base::Is(out.error(), base::ErrInflateTooLarge)) {
      return Error::Wrap(fmt::format("inflating past {} bytes: ", ceilings_.inflated_bytes),
                         ErrOverBudget);
    }
    return out.error();
  }
  inflated_ += out->size();
  bytes_read_ += out->size();
  return out;
}

}  // namespace tavry::crdt::columnar
