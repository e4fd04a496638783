/*
 * Turns stored op columns into an op set, with a one-pass read first and a checked column load to
 * find the error when that read refuses them. DecodeOps streams rows straight into the set; on a
 * refusal checkedLoadError runs LoadOpColumns over the same columns and returns what it finds.
 * Both routes charge an InputBudget, so DecodeOps keeps a copy of the starting budget and begins
 * each attempt from it. Repeated op ids lead to a second streaming pass.
 */
#include "crdt/columnar/doc_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "crdt/columnar/op_stream.h"
#include "crdt/opset/compact_op.h"

namespace tavry::crdt::columnar {

using base::Error;
using base::Result;
using colstore::Fetched;
using types::OpId;

namespace {

const Error ErrLengthMismatch = Error::New("column length mismatch");

// What an op takes once made, at least.
constexpr uint64_t kLeastOpBytes = sizeof(opset::CompactOp);

// Loads one column and puts its name in the error. `into` is assigned only on success, so a failed
// load leaves it as it was.
template <typename T>
Result<void> loadInto(ColumnData<T>& into, const char* name, ByteView bytes, int64_t expected,
                      colstore::CursorOps<T> ops) {
  auto col = colstore::LoadColumnDataUnlessEmpty(bytes, expected, ops);
  if (!col.ok()) return Error::Wrap(std::string("loading ") + name + ": ", col.error());
  into = std::move(col).value();
  return base::Ok();
}

// The sum of a column's values, refused past `limit` (sums of claimed counts can wrap).
Result<int64_t> checkedSum(const ColumnData<uint64_t>& col, bool byte_lengths, uint64_t limit) {
  uint64_t sum = 0;
  bool over = false;
  // Run by run: a long history repeats the same metadata and successor count many times over.
  col.ForEachRun([&](int64_t count, const std::optional<uint64_t>& item) {
    // A null adds nothing to the sum, just as a stored 0 does.
    uint64_t v = item.value_or(0);
    // Value metadata keeps the byte length above its low four bits: 0x36 states 3 bytes.
    if (byte_lengths) v >>= 4;
    uint64_t n = static_cast<uint64_t>(std::max<int64_t>(count, 0));
    // Dividing what is left of the limit avoids a product that could wrap. With limit 10 and sum
    // 4, a run of three 3s is refused (3 > 6 / 3), while a run of two brings the sum to exactly
    // 10. The test of v keeps a zero from being a divisor.
    if (v != 0 && n > (limit - sum) / v) {
      over = true;
      return false;
    }
    sum += n * v;
    return true;
  });
  if (over) return ErrLengthMismatch;
  return static_cast<int64_t>(sum);
}

// The bytes the ops will copy out of a string column, one copy per item, refused past the budget
// before a single copy is made.
Result<void> spendStrings(const ColumnData<std::string>& col, budget::InputBudget& budget) {
  Result<void> spent = base::Ok();
  col.ForEachRun([&](int64_t count, const std::optional<std::string>& value) {
    if (!value || value->empty()) return true;
    const uint64_t n = static_cast<uint64_t>(count);
    // A product past 64 bits is spent as UINT64_MAX, as the wrapped product could be small enough
    // to fit the budget.
    spent = n > UINT64_MAX / value->size() ? budget.SpendStringBytes(UINT64_MAX)
                                           : budget.SpendStringBytes(n * value->size());
    // Returning false ends the walk at the first refusal, which keeps that error from being
    // overwritten by a later run.
    return spent.ok();
  });
  return spent;
}

}  // namespace

Result<OpColumns> LoadOpColumns(const RawColumns& c) {
  budget::InputBudget budget(ColumnBytes(c));
  return LoadOpColumns(c, budget);
}

Result<OpColumns> LoadOpColumns(const RawColumns& c, budget::InputBudget& budget) {
  OpColumns o;
  // Loaded first and without an expected count: its length is the row count the other columns are
  // held to.
  auto ids = colstore::LoadColumnData(c.FindData(kIdActor), colstore::UIntCursorOps());
  if (!ids.ok()) return Error::Wrap("loading id_actor: ", ids.error());
  o.id_actor = std::move(ids).value();
  const int64_t n = o.Rows();
  // Spent before the remaining columns load, since a run of a few bytes can claim a great many
  // rows.
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(n)));
  TAVRY_RETURN_IF_ERROR(budget.SpendMemory(static_cast<uint64_t>(n), kLeastOpBytes));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.id_ctr, "id_ctr", c.FindData(kIdCtr), n, colstore::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_actor, "obj_actor", c.FindData(kObjActor), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.obj_ctr, "obj_ctr", c.FindData(kObjCtr), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_actor, "key_actor", c.FindData(kKeyActor), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_ctr, "key_ctr", c.FindData(kKeyCtr), n, colstore::DeltaCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.key_str, "key_str", c.FindData(kKeyStr), n, colstore::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.key_str, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.insert, "insert", c.FindData(kInsert), n, colstore::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.action, "action", c.FindData(kAction), n, colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.mark_name, "mark_name", c.FindData(kMarkName), n, colstore::StrCursorOps()));
  TAVRY_RETURN_IF_ERROR(spendStrings(o.mark_name, budget));
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.expand, "expand", c.FindData(kExpand), n, colstore::BoolCursorOps()));
  TAVRY_RETURN_IF_ERROR(loadInto(o.value_meta, "value_meta", c.FindData(kValueMeta), n,
                                 colstore::ValueMetaCursorOps()));
  o.value = c.FindData(kValue);
  // The limit catches lengths that add up to too much and the comparison catches too little: for 5
  // bytes of value, a sum of 6 fails inside checkedSum and a sum of 4 fails here.
  auto value_len = checkedSum(o.value_meta, true, o.value.size());
  if (!value_len.ok() || static_cast<uint64_t>(*value_len) != o.value.size()) {
    return Error::Wrap("loading value: ", ErrLengthMismatch);
  }
  TAVRY_RETURN_IF_ERROR(
      loadInto(o.succ_count, "succ_count", c.FindData(kSuccCount), n, colstore::UIntCursorOps()));
  auto succ_len = checkedSum(o.succ_count, false, colstore::kMaxColumnItems);
  if (!succ_len.ok()) return Error::Wrap("loading succ_actor: ", succ_len.error());
  // Successor entries are charged as ops on top of the rows: three rows with counts 2, 0 and 1
  // spend 3 for the rows and 3 more here, before either successor column is loaded.
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(static_cast<uint64_t>(*succ_len)));
  TAVRY_RETURN_IF_ERROR(loadInto(o.succ_actor, "succ_actor", c.FindData(kSuccActor), *succ_len,
                                 colstore::UIntCursorOps()));
  TAVRY_RETURN_IF_ERROR(loadInto(o.succ_ctr, "succ_ctr", c.FindData(kSuccCtr), *succ_len,
                                 colstore::DeltaCursorOps()));
  return o;
}

namespace {

// The error the checked load finds in columns the one-pass read refused.
Error checkedLoadError(const RawColumns& columns, budget::InputBudget& budget) {
  // Charges the rows and entries from the start, so `budget` must not already carry the cost of
  // reading these columns.
  auto loaded = LoadOpColumns(columns, budget);
  if (!loaded.ok()) return Error::Wrap("loading op columns: ", loaded.error());
  colstore::ColumnDataIter<uint64_t> ids = loaded->id_actor.Iter();
  colstore::ColumnDataIter<int64_t> ctrs = loaded->id_ctr.Iter();
  for (int64_t row = 0; row < loaded->Rows(); row++) {
    Fetched<uint64_t> id = ids.Next();
    Fetched<int64_t> ctr = ctrs.Next();
    // The column load does not look at ids as pairs, so a missing actor, a missing counter or a
    // counter of 0 is searched for here, and the lowest such row is reported.
    if (!id.item || !ctr.item || *ctr.item == 0) {
      return Error::Wrap(fmt::format("op {}: ", row), ErrZeroOpId);
    }
  }
  // Unreachable: the one-pass read refuses nothing that the checked load accepts.
  assert(false && "the one-pass read refused op columns that the checked load accepts");
  // With NDEBUG the assert is compiled out, and the caller still gets an error instead of a set.
  return Error::Wrap("loading op columns: ", ErrLengthMismatch);
}

}  // namespace

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors) {
  budget::InputBudget budget(ColumnBytes(columns));
  return DecodeOps(columns, std::move(actors), budget);
}

Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors,
                               budget::InputBudget& budget) {
  const budget::InputBudget before = budget;
  // Rows past the ops left, or that would not fit in the memory budget even as compact ops, are
  // refused unread: the checked load names the first as reading them would.
  if (std::optional<uint64_t> rows = CountEntries(columns.FindData(kIdActor))) {
    // The claim is tried on a copy, so rows that pass are not charged to the caller's budget at
    // this point.
    budget::InputBudget probe = before;
    if (!probe.SpendOps(*rows).ok()) return checkedLoadError(columns, budget);
    TAVRY_RETURN_IF_ERROR(probe.SpendMemory(*rows, kLeastOpBytes));
  }
  opset::OpSet set;
  OpStream bulk(columns, before);
  // The callback hands over ops until the stream stops, and a stop can be the end, damage or lack
  // of memory. The set must not be used until the checks below have told these apart.
  bool distinct = set.LoadDistinctOpsOrCompact(
      [&](Op& op, std::span<const opset::CompactOp>& compacts) { return bulk.Next(op, compacts); });
  // Asked before Finish because running out of memory is not damage: the checked load charges only
  // kLeastOpBytes a row besides strings, so it might accept these columns and find no error to
  // return.
  if (bulk.OverMemory()) return before.MemoryError();
  if (!bulk.Finish(budget)) {
    // Puts back whatever the failed read spent, so that the checked load does not charge the same
    // rows twice.
    budget = before;
    return checkedLoadError(columns, budget);
  }
  if (distinct) {
    set.SetActors(std::move(actors));
  } else {
    // Repeated ids: only inserting op by op settles which of them is kept, and how.
    set = opset::OpSet();
    set.SetActors(std::move(actors));
    // Starts from the copy taken at the top, as the first pass did; the caller's budget was
    // settled by Finish and is not charged for this second read.
    OpStream again(columns, before);
    Op op;
    while (again.Next(op)) set.InsertOp(op);
  }
  // Asked once the whole set is built, since an op can name a successor whose own row comes later.
  if (std::optional<OpId> unknown = set.UnknownSuccessor()) {
    return Error::Wrap(fmt::format("successor {}: ", unknown->String()), ErrUnknownSuccessor);
  }
  return set;
}

}  // namespace tavry::crdt::columnar
