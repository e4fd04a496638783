/*
 * Keeps running totals of what one input has claimed and refuses a claim that would pass a
 * ceiling. Ops, rows and string bytes go through Spend, which asks Left for the tighter of a fixed
 * ceiling and a bound that grows with the bytes read. Rows, string bytes and inflated output also
 * draw on one memory total. Inflate raises the bytes read, which widens later count bounds.
 */
#include "crdt/budget/input_budget.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/inflate.h"

namespace tavry::crdt::budget {

using base::Error;

// For 1000 bytes and a floor of 4096, memory becomes 512000 while ops stay at the default, since
// 4000 is below it.
BudgetCeilings OwnCeilings(uint64_t given_bytes, uint64_t memory_floor) {
  BudgetCeilings c{.memory_bytes = memory_floor};
  // Saturating: no input is near 2^64 / kOwnMemoryPerByte bytes, but the product must not wrap.
  const uint64_t bytes = std::min(given_bytes, UINT64_MAX / kOwnMemoryPerByte);
  c.ops = std::max(c.ops, bytes * kOwnOpsPerByte);
  c.memory_bytes = std::max(c.memory_bytes, bytes * kOwnMemoryPerByte);
  return c;
}

uint64_t InputBudget::Left(uint64_t ceiling, uint64_t spent) const {
  // Saturating: a byte count near 2^64 cannot wrap the bound below a small one.
  uint64_t plausible =
      !ceilings_.bound_by_input || bytes_read_ > (UINT64_MAX - kSlackItems) / kItemsPerByte
          ? UINT64_MAX
          : kSlackItems + bytes_read_ * kItemsPerByte;
  // Ten bytes read give 65536 + 10 * 64 = 66176, which then overrides a ceiling of 1,000,000.
  uint64_t bound = std::min(ceiling, plausible);
  return bound - std::min(spent, bound);
}

base::Result<void> InputBudget::Spend(uint64_t n, uint64_t ceiling, uint64_t& spent,
                                      const char* what) {
  uint64_t left = Left(ceiling, spent);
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
  TAVRY_RETURN_IF_ERROR(Spend(n, ceilings_.rows, rows_, "change rows"));
  return SpendMemory(n, kRowBytes);
}

base::Result<void> InputBudget::SpendStringBytes(uint64_t n) {
  TAVRY_RETURN_IF_ERROR(Spend(n, ceilings_.string_bytes, string_bytes_, "string bytes"));
  return SpendMemory(n);
}

Error InputBudget::MemoryError() const {
  return Error::Wrap(
      fmt::format("needs more than the memory budget of {} bytes: ", ceilings_.memory_bytes),
      ErrOverBudget);
}

base::Result<void> InputBudget::SpendMemory(uint64_t n) {
  if (n > MemoryLeft()) return MemoryError();
  memory_ += n;
  return base::Ok();
}

base::Result<void> InputBudget::SpendMemory(uint64_t count, uint64_t each) {
  // The division rounds down, so a count that passes keeps count * each within what is left and
  // the product below cannot wrap. A zero each costs nothing.
  if (each != 0 && count > MemoryLeft() / each) return MemoryError();
  return SpendMemory(count * each);
}

base::Result<encoding::Bytes> InputBudget::Inflate(encoding::ByteView stream) {
  uint64_t left = ceilings_.inflated_bytes - inflated_;
  // Inflated bytes are held in memory: a stream is cut off where either runs out.
  uint64_t room = std::min(left, MemoryLeft());
  size_t cap = static_cast<size_t>(std::min<uint64_t>(room, base::kMaxInflatedBytes));
  auto out = base::InflateRaw(stream, cap);
  if (!out.ok()) {
    // Hitting the cap counts as over budget only when the budget set it; where the per-stream
    // limit is lower, the inflater's own error is returned.
    if (cap == room && base::Is(out.error(), base::ErrInflateTooLarge)) {
      if (room < left) return MemoryError();
      return Error::Wrap(fmt::format("inflating past {} bytes: ", ceilings_.inflated_bytes),
                         ErrOverBudget);
    }
    return out.error();
  }
  // Reached only on success, so a failed stream changes no total.
  inflated_ += out->size();
  memory_ += out->size();
  bytes_read_ += out->size();
  return out;
}

}  // namespace tavry::crdt::budget
