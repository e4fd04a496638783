// What one call that reads untrusted saved bytes may spend: a load of a whole document, or the
// parsing and applying of a batch of changes. Run-length columns let a few bytes claim millions of
// rows, and deflate lets a few kilobytes claim gigabytes; every count is spent here before memory
// is made for it, so that a hostile input fails early with a clear error. Outside the document
// package it is met through the memory budget of LoadOptions and ApplyOptions (crdt/changes.h),
// and a refusal is told apart by ErrOverBudget.
//
//   InputBudget budget(input.size());
//   TAVRY_RETURN_IF_ERROR(budget.SpendOps(claimed_ops));        // before reserving for them
//   TAVRY_ASSIGN_OR_RETURN(Bytes body, budget.Inflate(stored));  // capped by what is left
//
// The budget of one call:
//   ops (each predecessor or successor counting as one more):  at most 2^24, and at most
//       kSlackItems + kItemsPerByte for every byte read (input and inflated)
//   change rows (changes of a document's history, change chunks): at most 2^22, with the same
//       bound per byte read
//   string bytes copied out of run-length runs (map keys, mark names, one copy per op): at most
//       1 GiB, with the same bound per byte read
//   inflated bytes: at most 512 MiB in all
//   memory: at most `memory_bytes` (256 MiB unless the caller sets it) for what the call makes of
//       the input: its ops as the caller counts them, kRowBytes a change row, the string bytes
//       and the inflated bytes
// The ceilings lie far above the longest editing histories (a few hundred thousand ops); the bound
// per byte far above what real columns hold (at least a byte for most ops). A long note of the
// device's own holds an op per character, more than the ceilings allow past a few megabytes; its
// loads take OwnCeilings, which grow with the bytes given. Changes arriving to be
// applied are not bound per byte: writing their ops again, as a document does when it sends them
// on, may pack them tighter than they came, and the same ops must be taken either way.
#ifndef TAVRY_CRDT_BUDGET_INPUT_BUDGET_H_
#define TAVRY_CRDT_BUDGET_INPUT_BUDGET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "crdt/encoding/bytes.h"

namespace tavry::crdt::budget {

// Identity of every refusal by a budget, recognised through any wrapping.
inline const base::Error ErrOverBudget = base::Error::New("input exceeds the load budget");

inline constexpr uint64_t kDefaultMemoryBudget = uint64_t{256} << 20;

// The ceilings of one call; tests lower them.
struct BudgetCeilings {
  uint64_t ops = uint64_t{1} << 24;
  uint64_t rows = uint64_t{1} << 22;
  uint64_t string_bytes = uint64_t{1} << 30;
  uint64_t inflated_bytes = uint64_t{512} << 20;
  uint64_t memory_bytes = kDefaultMemoryBudget;
  bool bound_by_input = true;  // counts also bound by the bytes read
};

// The ceilings for `given_bytes` of the device's own saved document: those above (memory at least
// `memory_floor`), raised to kOwnOpsPerByte ops and kOwnMemoryPerByte bytes of memory for every
// byte given. Text takes a byte and an op a character at least, and its deletion an op more, so
// a note of any length loads; what an input can make stays a fixed multiple of its bytes, never
// of a count it claims.
inline constexpr uint64_t kOwnOpsPerByte = 4;
inline constexpr uint64_t kOwnMemoryPerByte = 512;
BudgetCeilings OwnCeilings(uint64_t given_bytes, uint64_t memory_floor = kDefaultMemoryBudget);

class InputBudget {
 public:
  static constexpr uint64_t kItemsPerByte = 64;
  static constexpr uint64_t kSlackItems = uint64_t{1} << 16;
  static constexpr uint64_t kRowBytes = 64;  // a decoded change row

  // A budget for an input of `input_bytes` bytes.
  explicit InputBudget(size_t input_bytes, BudgetCeilings ceilings = {})
      : ceilings_(ceilings), bytes_read_(input_bytes) {}

  // Each takes `n` from what is left. Errors (ErrOverBudget): "ops claimed past the <left> left of
  // the load budget: input exceeds the load budget", the same for "change rows" and "string
  // bytes"; rows and string bytes take their memory too.
  base::Result<void> SpendOps(uint64_t n);
  base::Result<void> SpendRows(uint64_t n);
  base::Result<void> SpendStringBytes(uint64_t n);
  // Takes `n` bytes of memory. Error (ErrOverBudget): "needs more than the memory budget of
  // <budget> bytes: input exceeds the load budget".
  base::Result<void> SpendMemory(uint64_t n);
  // The same for `count` items of `each` bytes, refused before the product can wrap.
  base::Result<void> SpendMemory(uint64_t count, uint64_t each);
  // What is left: counting claimed entries one by one can stop past it.
  uint64_t OpsLeft() const { return Left(ceilings_.ops, ops_); }
  uint64_t RowsLeft() const { return Left(ceilings_.rows, rows_); }
  uint64_t MemoryLeft() const {
    return ceilings_.memory_bytes - std::min(memory_, ceilings_.memory_bytes);
  }
  // The refusal of SpendMemory, for readers that check MemoryLeft themselves.
  base::Error MemoryError() const;

  // Inflates a raw DEFLATE stream (each at most base::kMaxInflatedBytes), the output counted
  // against the budget. Errors: those of base::InflateRaw, and "inflating past <ceiling> bytes:
  // input exceeds the load budget".
  base::Result<encoding::Bytes> Inflate(encoding::ByteView stream);

 private:
  uint64_t Left(uint64_t ceiling, uint64_t spent) const;
  base::Result<void> Spend(uint64_t n, uint64_t ceiling, uint64_t& spent, const char* what);

  BudgetCeilings ceilings_;
  uint64_t bytes_read_;
  uint64_t ops_ = 0;
  uint64_t rows_ = 0;
  uint64_t string_bytes_ = 0;
  uint64_t inflated_ = 0;
  uint64_t memory_ = 0;
};

}  // namespace tavry::crdt::budget

#endif  // TAVRY_CRDT_BUDGET_INPUT_BUDGET_H_
