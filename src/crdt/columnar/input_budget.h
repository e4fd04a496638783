// What one call that reads untrusted saved bytes may spend: a load of a whole document, or the
// parsing and applying of a batch of changes. Run-length columns let a few bytes claim millions of
// rows, and deflate lets a few kilobytes claim gigabytes; every count is spent here before memory
// is made for it, so that a hostile input fails early with a clear error.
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
// The ceilings lie far above the longest editing histories (a few hundred thousand ops); the bound
// per byte far above what real columns hold (at least a byte for most ops).
#ifndef TAVRY_CRDT_COLUMNAR_INPUT_BUDGET_H_
#define TAVRY_CRDT_COLUMNAR_INPUT_BUDGET_H_

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "crdt/encoding/bytes.h"

namespace tavry::crdt::columnar {

// Identity of every refusal by a budget, recognised through any wrapping.
inline const base::Error ErrOverBudget = base::Error::New("input exceeds the load budget");

// The ceilings of one call; tests lower them.
struct BudgetCeilings {
  uint64_t ops = uint64_t{1} << 24;
  uint64_t rows = uint64_t{1} << 22;
  uint64_t string_bytes = uint64_t{1} << 30;
  uint64_t inflated_bytes = uint64_t{512} << 20;
};

class InputBudget {
 public:
  static constexpr uint64_t kItemsPerByte = 64;
  static constexpr uint64_t kSlackItems = uint64_t{1} << 16;

  // A budget for an input of `input_bytes` bytes.
  explicit InputBudget(size_t input_bytes, BudgetCeilings ceilings = {})
      : ceilings_(ceilings), bytes_read_(input_bytes) {}

  // Each takes `n` from what is left. Errors (ErrOverBudget): "ops claimed past the <left> left of
  // the load budget: input exceeds the load budget", the same for "change rows" and "string
  // bytes".
  base::Result<void> SpendOps(uint64_t n);
  base::Result<void> SpendRows(uint64_t n);
  base::Result<void> SpendStringBytes(uint64_t n);
  // What is left: counting claimed entries one by one can stop past it.
  uint64_t OpsLeft() const { return Left(ceilings_.ops, ops_); }
  uint64_t RowsLeft() const { return Left(ceilings_.rows, rows_); }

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
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_INPUT_BUDGET_H_
