/*
 * Turns the columns of one change back into ops, without trusting the sizes those columns claim.
 * The op count is taken from the action column first and spent from the budget, and only then are
 * ops read or room reserved for them. Reading then goes row by row, taking from each column's own
 * decoder what belongs to the op, so the columns must be read in step. VisitChangeOps hands ops to
 * the caller one at a time, while DecodeChangeOps gathers them in a vector; both share the
 * counting and the reading.
 */
#include <fmt/format.h>

#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/value_meta.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::columnar {
namespace {

using base::Error;
using base::Result;
using encoding::BooleanDecoder;
using encoding::DeltaDecoder;
using encoding::RLEDecoder;
using types::OpId;

// Used for the fixed cap on one change, which is separate from the budget's own error.
const Error ErrTooManyOps = Error::New("too many ops");

// Takes the next entry of a column, naming the entry in the error.
template <typename Decoder>
auto next(Decoder& d, const char* what) -> decltype(d.Next()) {
  // The decoder's result type is passed through unchanged, so a null entry stays a null value and
  // is not an error.
  auto v = d.Next();
  if (!v.ok()) return Error::Wrap(fmt::format("decoding {}: ", what), v.error());
  return v;
}

// A column's readers in one place; each reads the column found by spec, nulls when absent.
struct ChangeOpReader {
  explicit ChangeOpReader(const RawColumns& c)
      : obj_actor(encoding::NewRLEDecoderUint64(c.FindData(kObjActor))),
        obj_ctr(encoding::NewRLEDecoderUint64(c.FindData(kObjCtr))),
        key_actor(encoding::NewRLEDecoderUint64(c.FindData(kKeyActor))),
        key_ctr(c.FindData(kKeyCtr)),
        key_str(encoding::NewRLEDecoderString(c.FindData(kKeyStr))),
        id_actor(encoding::NewRLEDecoderUint64(c.FindData(kIdActor))),
        id_ctr(c.FindData(kIdCtr)),
        insert(c.FindData(kInsert)),
        action(encoding::NewRLEDecoderUint64(c.FindData(kAction))),
        value_meta(encoding::NewRLEDecoderUint64(c.FindData(kValueMeta))),
        values(c.FindData(kValue)),
        pred_count(encoding::NewRLEDecoderUint64(c.FindData(kPredCount))),
        pred_actor(encoding::NewRLEDecoderUint64(c.FindData(kPredActor))),
        pred_ctr(c.FindData(kPredCtr)),
        expand(c.FindData(kExpand)),
        mark_name(encoding::NewRLEDecoderString(c.FindData(kMarkName))) {}

  // Object counters are plain runs of numbers, while the key, id and predecessor counters are
  // stored as differences and need a DeltaDecoder, which keeps a running sum. Reading a row twice
  // or skipping one would shift the values after it.
  RLEDecoder<uint64_t> obj_actor, obj_ctr, key_actor;
  DeltaDecoder key_ctr;
  RLEDecoder<std::string> key_str;
  RLEDecoder<uint64_t> id_actor;
  DeltaDecoder id_ctr;
  BooleanDecoder insert;
  RLEDecoder<uint64_t> action, value_meta;
  encoding::Reader values;
  RLEDecoder<uint64_t> pred_count, pred_actor;
  DeltaDecoder pred_ctr;
  BooleanDecoder expand;
  RLEDecoder<std::string> mark_name;
};

// Null and missing entries read as 0. For an object that matches the writer, which stores null for
// the root; for an op id, ReadChangeOps refuses the 0 counter.
uint32_t actorOf(const std::optional<uint64_t>& v) { return static_cast<uint32_t>(v.value_or(0)); }
uint64_t ctrOf(const std::optional<int64_t>& v) { return static_cast<uint64_t>(v.value_or(0)); }
uint64_t ctrOf(const std::optional<uint64_t>& v) { return v.value_or(0); }

Result<void> readObjAndKey(ChangeOpReader& r, Op& op, budget::InputBudget& budget) {
  // The object and key columns move on by one entry for each op, whichever kind of key it has.
  // Returning before the last of them is read would leave the rest a row behind for the next op.
  TAVRY_ASSIGN_OR_RETURN(auto obj_actor, next(r.obj_actor, "obj actor"));
  TAVRY_ASSIGN_OR_RETURN(auto obj_ctr, next(r.obj_ctr, "obj counter"));
  op.obj = ObjIdFromColumns(ctrOf(obj_ctr), obj_actor.value_or(0));
  TAVRY_ASSIGN_OR_RETURN(auto key_actor, next(r.key_actor, "key actor"));
  TAVRY_ASSIGN_OR_RETURN(auto key_ctr, next(r.key_ctr, "key counter"));
  TAVRY_ASSIGN_OR_RETURN(auto key_str, next(r.key_str, "key string"));
  // A present key string is a map key even when empty: writers store the empty key as a value, so
  // reading it as the head of a sequence would lose the key.
  if (key_str) {
    TAVRY_RETURN_IF_ERROR(budget.SpendStringBytes(key_str->size()));
    op.key = opset::Key::Map(std::move(*key_str));
  } else if (key_actor || key_ctr) {
    // Either half is enough to make an element key; the other then reads as 0.
    op.key = opset::Key::Seq(ElemIdFromColumns(ctrOf(key_ctr), key_actor.value_or(0)));
  } else {
    // Three nulls are how the writer stores an insert at the head of a sequence.
    op.key = opset::Key::Seq(types::kHeadElemId);
  }
  return base::Ok();
}

// `total` runs over the ops of the whole change, so the cap holds for their predecessors together,
// not for one op at a time.
Result<void> readPreds(ChangeOpReader& r, Op& op, uint64_t& total, budget::InputBudget& budget) {
  // A count column that ends early leaves the remaining ops without predecessors.
  if (r.pred_count.Done()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(auto count, next(r.pred_count, "pred group"));
  uint64_t n = count.value_or(0);
  // Compared by subtraction because total + n could overflow for a huge n; total never exceeds the
  // cap, so the difference cannot wrap.
  if (n > kMaxChangeOps - total) return ErrTooManyOps;
  total += n;
  // Both spends come before the reserve, so a large count is refused before memory is taken.
  // Predecessors count against the same op allowance as the ops themselves.
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(n));
  TAVRY_RETURN_IF_ERROR(budget.SpendMemory(n, sizeof(OpId)));
  op.pred.reserve(n);
  for (uint64_t i = 0; i < n; i++) {
    TAVRY_ASSIGN_OR_RETURN(auto actor, next(r.pred_actor, "pred actor"));
    TAVRY_ASSIGN_OR_RETURN(auto ctr, next(r.pred_ctr, "pred counter"));
    op.pred.push_back(OpId{ctrOf(ctr), actorOf(actor)});
  }
  return base::Ok();
}

// The order of the reads decides which column's error is reported when several are broken.
Result<Op> readOp(ChangeOpReader& r, uint64_t action, uint64_t& preds,
                  budget::InputBudget& budget) {
  Op op;
  op.action = static_cast<opset::Action>(static_cast<uint8_t>(action));
  TAVRY_RETURN_IF_ERROR(readObjAndKey(r, op, budget));
  TAVRY_ASSIGN_OR_RETURN(auto id_actor, next(r.id_actor, "op actor"));
  TAVRY_ASSIGN_OR_RETURN(auto id_ctr, next(r.id_ctr, "op counter"));
  op.id = OpId{ctrOf(id_ctr), actorOf(id_actor)};
  // Once the column has ended, the op keeps the value it was created with.
  if (!r.insert.Done()) {
    TAVRY_ASSIGN_OR_RETURN(op.insert, next(r.insert, "insert"));
  }
  TAVRY_ASSIGN_OR_RETURN(op.value,
                         base::Prefixed("decoding value: ", DecodeValue(r.value_meta, r.values)));
  if (!r.expand.Done()) {
    TAVRY_ASSIGN_OR_RETURN(op.expand, next(r.expand, "mark expand"));
  }
  if (!r.mark_name.Done()) {
    TAVRY_ASSIGN_OR_RETURN(auto name, next(r.mark_name, "mark name"));
    op.mark_name = name.value_or("");
    TAVRY_RETURN_IF_ERROR(budget.SpendStringBytes(op.mark_name->size()));
  }
  TAVRY_RETURN_IF_ERROR(readPreds(r, op, preds, budget));
  return op;
}

// The number of entries of the action column, counted without keeping them, so that a run header
// claiming billions of ops is refused before anything is allocated for them. A count past `limit`
// is given as one past it, which the caller then refuses.
Result<uint64_t> countOps(ByteView actions, uint64_t limit) {
  // The quick way reads only run headers and steps over the values. It gives no answer for data it
  // cannot walk, and then the decoder below goes entry by entry to find the count or the error to
  // report.
  if (std::optional<ClaimedCount> c = CountClaimed(actions, limit)) {
    if (c->too_many) return ErrTooManyOps;
    return c->n;
  }
  RLEDecoder<uint64_t> d = encoding::NewRLEDecoderUint64(actions);
  uint64_t n = 0;
  // May run one step past the limit. With a limit of 10 and more entries than that it returns 11,
  // which the budget then refuses.
  while (!d.Done() && n <= limit) {
    if (n == kMaxChangeOps) return ErrTooManyOps;
    TAVRY_RETURN_IF_ERROR(next(d, "action"));
    n++;
  }
  return n;
}

}  // namespace

// Adds up the counts in the run headers, so a repeat of billions costs one step. For example {3,
// 1, 0x7F, 9} is a repeat of three and a literal run of one, giving 4. The result is null if a
// header or value does not parse or the sum would overflow. Values are walked as unsigned LEB128
// numbers, so it is not meant for string columns.
std::optional<uint64_t> CountEntries(ByteView data) {
  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  uint64_t n = 0;
  while (p < end) {
    encoding::RunHeader h;
    if (encoding::DecodeRunHeader(p, end, &h) != encoding::LebStatus::kOk) return std::nullopt;
    p += h.size;
    uint64_t values = h.kind == encoding::RunKind::kRepeat    ? 1
                      : h.kind == encoding::RunKind::kLiteral ? h.count
                                                              : 0;
    // Every value takes a byte at least.
    if (values > static_cast<uint64_t>(end - p) || h.count > UINT64_MAX - n) return std::nullopt;
    // The check above keeps this loop within the bytes that are left, whatever the header claims.
    for (uint64_t i = 0; i < values; i++) {
      uint64_t v;
      size_t size;
      if (encoding::DecodeULEB(p, end, &v, &size) != encoding::LebStatus::kOk) return std::nullopt;
      p += size;
    }
    n += h.count;
  }
  return n;
}

// The count is cut to one past the limit, enough for the caller's budget to refuse it. `too_many`
// is set only when the limit would have let a full change through: a claim of 2^40 under a limit
// of 10 gives n = 11 and no flag, so the budget's error is the one reported.
std::optional<ClaimedCount> CountClaimed(ByteView data, uint64_t limit) {
  std::optional<uint64_t> n = CountEntries(data);
  if (!n) return std::nullopt;
  return ClaimedCount{.n = std::min(*n, limit + 1),
                      .too_many = *n > kMaxChangeOps && limit >= kMaxChangeOps};
}

Result<std::vector<Op>> DecodeChangeOps(const RawColumns& columns) {
  // The allowance comes from the size of the columns, so a few bytes cannot claim a large amount
  // of work.
  budget::InputBudget budget(ColumnBytes(columns));
  return DecodeChangeOps(columns, budget);
}

namespace {

// The change's op count, its ops and their memory spent from `budget`.
Result<uint64_t> SpendChangeOps(const RawColumns& columns, budget::InputBudget& budget) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t count, countOps(columns.FindData(kAction), budget.OpsLeft()));
  TAVRY_RETURN_IF_ERROR(budget.SpendOps(count));
  TAVRY_RETURN_IF_ERROR(budget.SpendMemory(count, sizeof(Op)));
  return count;
}

// Starts fresh decoders at the first row, so the action column, already walked for the count, is
// read again. The op passed to `visit` lasts only for that call, and the visitor may move from it.
Result<void> ReadChangeOps(const RawColumns& columns, uint64_t count, budget::InputBudget& budget,
                           absl::FunctionRef<Result<void>(Op&)> visit) {
  ChangeOpReader r(columns);
  uint64_t preds = 0;
  for (uint64_t i = 0; i < count; i++) {
    TAVRY_ASSIGN_OR_RETURN(auto action, next(r.action, "action"));
    // A null action entry still makes a row, as the entry count is the op count.
    TAVRY_ASSIGN_OR_RETURN(Op op, readOp(r, action.value_or(0), preds, budget));
    if (op.id.counter == 0) return Error::Wrap(fmt::format("op {}: ", i), ErrZeroOpId);
    TAVRY_RETURN_IF_ERROR(visit(op));
  }
  return base::Ok();
}

}  // namespace

// Ops are visited as they are decoded, so an error in a later op comes after `visit` has already
// seen the earlier ones. The memory of the ops is charged here as well, though they are not kept.
Result<void> VisitChangeOps(const RawColumns& columns, budget::InputBudget& budget,
                            absl::FunctionRef<Result<void>(Op&)> visit) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t count, SpendChangeOps(columns, budget));
  return ReadChangeOps(columns, count, budget, visit);
}

Result<std::vector<Op>> DecodeChangeOps(const RawColumns& columns, budget::InputBudget& budget) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t count, SpendChangeOps(columns, budget));
  std::vector<Op> ops;
  // Must follow SpendChangeOps, which has already charged for this much memory.
  ops.reserve(count);
  TAVRY_RETURN_IF_ERROR(ReadChangeOps(columns, count, budget, [&ops](Op& op) -> Result<void> {
    ops.push_back(std::move(op));
    return base::Ok();
  }));
  return ops;
}

}  // namespace tavry::crdt::columnar
