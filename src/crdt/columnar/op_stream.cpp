/*
 * Turns the stored columns of a document's ops back into ops, in row order. loadBlock fills a
 * block of per-row items; takeCompacts then converts runs of simple inserts and deletes in bulk,
 * and a row it stops at goes through readRow, then compactOf or fullOf. Values, successors, and
 * key and mark strings are consumed by running position, so a row must be read once and in order.
 * Costs are only tallied on the way; the caller's budget is charged in Finish, after Next has
 * reported the end.
 */
#include "crdt/columnar/op_stream.h"

#include <algorithm>
#include <span>

#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/value_meta.h"

namespace tavry::crdt::columnar {

using opset::CompactOp;
using types::OpId;

namespace {

// What an op takes once made: a compact one at least, a full one with its successors more.
constexpr uint64_t kLeastOpBytes = sizeof(CompactOp);
constexpr uint64_t kFullOpBytes = sizeof(Op);

// PackedText of the string value `meta` gives `bytes`; 0 for any other value. The one code
// point of each insert of a typed text, so it is packed here rather than by a call.
uint32_t packedString(uint64_t meta, ByteView bytes) {
  static const uint64_t kString = StringValueMeta(0);
  // The low four bits of the metadata are the value's type and the rest its byte length, so
  // masking with 0xf compares types alone.
  if ((meta & 0xf) != kString || bytes.empty() || bytes.size() > 4) return 0;
  uint32_t packed = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    // A zero byte would look the same as an unused high byte, and a result of 0 already means "not
    // packable", so such text goes the full way.
    if (bytes[i] == 0) return 0;
    // The first byte lands in the lowest bits: the two bytes C3 A9 give 0xA9C3.
    packed |= uint32_t{bytes[i]} << (8 * i);
  }
  return packed;
}

// Rows point here when their key string or mark name is null, so those pointers can be
// dereferenced without a null test. It has static lifetime, which lets pending_row_ keep pointing
// at it between calls.
const std::optional<std::string> kNoString;

// Map keys, mark names and values other than a text's are rare in a long history: kept out of
// the loop that reads a text.
[[gnu::noinline]] void setMapKey(Op& op, const std::string& key) { op.key = opset::Key::Map(key); }
[[gnu::noinline]] void setMarkName(Op& op, const std::string& name) { op.mark_name = name; }
[[gnu::noinline]] void setValue(Op& op, const std::optional<uint64_t>& meta, ByteView bytes) {
  op.value = meta ? DecodeValueFromMeta(*meta, bytes) : types::ScalarValue{};
}

}  // namespace

OpStream::OpStream(const RawColumns& c, const budget::InputBudget& budget)
    : no_rows_(c.FindData(kIdActor).empty()),
      id_actor_(c.FindData(kIdActor)),
      id_ctr_(c.FindData(kIdCtr)),
      obj_actor_(c.FindData(kObjActor)),
      obj_ctr_(c.FindData(kObjCtr)),
      key_actor_(c.FindData(kKeyActor)),
      key_ctr_(c.FindData(kKeyCtr)),
      key_str_(c.FindData(kKeyStr)),
      insert_(c.FindData(kInsert)),
      action_(c.FindData(kAction)),
      value_meta_(c.FindData(kValueMeta)),
      value_(c.FindData(kValue)),
      succ_count_(c.FindData(kSuccCount)),
      succ_actor_(c.FindData(kSuccActor)),
      succ_ctr_(c.FindData(kSuccCtr)),
      mark_name_(c.FindData(kMarkName)),
      expand_(c.FindData(kExpand)),
      strings_(budget),
      ops_left_(budget.OpsLeft()),
      memory_left_(budget.MemoryLeft()) {}

bool OpStream::Next(Op& op) {
  std::span<const CompactOp> compacts;
  // held_ views compacts_, which the other overload refills, so that one is called only once the
  // held ops are used up. A caller should keep to one overload for the whole stream.
  if (at_compact_ < held_.size()) {
    opset::AssignOp(held_[at_compact_++], held_obj_, op);
    return true;
  }
  Loaded got = Next(op, compacts);
  if (got == Loaded::kCompact) {
    held_ = compacts;
    held_obj_ = op.obj;
    // The first op of the batch is handed out right here, so the held ones resume at index 1.
    at_compact_ = 1;
    opset::AssignOp(compacts.front(), op.obj, op);
  }
  return got != Loaded::kEnd;
}

OpStream::Loaded OpStream::Next(Op& op, std::span<const CompactOp>& compacts) {
  if (bad_ || ended_) return Loaded::kEnd;
  // The waiting row indexes the current block, so it must go out before loadBlock can replace the
  // items. Its op count, value bytes and successor were already taken by takeCompacts; only its
  // memory is still to be spent.
  if (pending_) {
    pending_ = false;
    return finishFull(pending_row_, op);
  }
  Block& b = *block_;
  // A block cut short by the id actors is the last one. On the first call at and rows are both 0,
  // which leads to the first load.
  if (b.at == b.rows && (b.ids_stopped != Streamed::kItem || !loadBlock())) {
    // ended_ is set before fail(), which marks the stream bad only when it has not ended; the
    // ordinary end therefore also leaves through fail().
    ended_ = b.ids_stopped == Streamed::kEnd;
    return fail();
  }
  if (b.at >= b.whole) return fail();
  if (b.plain) {
    const size_t n = takeCompacts(op);
    // A count of 0 can mean a fault, a first row that became pending, or a first row left
    // untouched for the read below; the tests here tell them apart.
    if (bad_) return Loaded::kEnd;
    if (n > 0) {
      compacts = std::span<const CompactOp>(compacts_.data(), n);
      return Loaded::kCompact;
    }
    if (pending_) {
      pending_ = false;
      return finishFull(pending_row_, op);
    }
  }
  Row row;
  row.index = b.at++;
  row.id = idOf(row.index);
  if (!spendOps(1) || row.id.counter == 0 || !readRow(row)) return fail();
  rows_++;
  op.obj = objOf(row.index);
  if (compactOf(row, compacts_[0])) {
    compacts = std::span<const CompactOp>(compacts_.data(), 1);
    return spendMemory(kLeastOpBytes) ? Loaded::kCompact : fail();
  }
  return finishFull(row, op);
}

// Sets the object again because a pending row arrives in a later call, when `op` may hold another
// one. Memory is spent after fullOf, once the number of successors in the op is known, and before
// the value is decoded.
OpStream::Loaded OpStream::finishFull(const Row& row, Op& op) {
  op.obj = objOf(row.index);
  if (!fullOf(row, op) || !spendMemory(kFullOpBytes + op.succ.size() * sizeof(OpId))) {
    return fail();
  }
  setValue(op, row.value.meta, row.value.bytes);
  return Loaded::kFull;
}

size_t OpStream::takeCompacts(Op& op) {
  Block& b = *block_;
  size_t n = 0;
  for (; b.at < b.whole && n < kBlock; b.at++) {
    const size_t i = b.at;
    const types::ObjId obj = objOf(i);
    // A batch carries a single object in op.obj, so a row of another object ends it. at has not
    // moved, and the next call starts with that row.
    if (n > 0 && obj != op.obj) break;
    // Decided from the block's items and the value's bytes before anything is taken: a row the
    // compact form does not hold is left to the row-by-row read.
    const OpId id = idOf(i), elem = elemOf(i);
    const uint64_t succs = b.has_succ_count[i] ? b.succ_count[i] : 0;
    const bool insert = b.insert[i];
    const opset::Action action = actionOf(i);
    const uint64_t len = b.has_value_meta[i] ? b.value_meta[i] >> 4 : 0;
    // With at most one successor and a length within the remaining bytes, the subspan and the op
    // count below cannot go out of range. Breaking here has consumed nothing.
    if (id.counter == 0 || succs > 1 || !CompactOp::Holds(id) || !CompactOp::Holds(elem) ||
        len > value_.size() - value_at_) {
      break;
    }
    uint32_t text = 0;
    if (insert) {
      text =
          b.has_value_meta[i] ? packedString(b.value_meta[i], value_.subspan(value_at_, len)) : 0;
      if (action != opset::Action::kSet || text == 0) break;
    } else if (action != opset::Action::kDelete || (b.has_value_meta[i] && b.value_meta[i] != 0)) {
      break;
    }
    // Spent only after the last test that leaves a row to readRow, which would otherwise charge
    // the same row twice.
    if (!spendOps(1 + succs)) {
      fail();
      return 0;
    }
    value_at_ += len;
    succs_ += static_cast<int64_t>(succs);
    rows_++;
    op.obj = obj;
    CompactOp& c = compacts_[n];
    c = CompactOp(id, elem, insert, /*has_pred=*/false, text);
    if (succs == 1) {
      OpId succ;
      if (!readSucc(succ)) {
        fail();
        return 0;
      }
      // The successor has left its streams and cannot be put back, so the row is saved with what
      // was read. Slot n of compacts_ is simply not counted, since n has not been raised.
      if (!CompactOp::Holds(succ)) {
        // Read already: it becomes a full op once the ops before it are handed out.
        pending_row_ =
            Row{.index = i,
                .id = id,
                .elem = elem,
                .key_str = &kNoString,
                .mark_name = &kNoString,
                .value = b.has_value_meta[i]
                             ? Value{b.value_meta[i], value_.subspan(value_at_ - len, len)}
                             : Value{},
                .succs = 1,
                .succ = succ};
        pending_ = true;
        // The break skips the loop's own increment; without this the pending row would be read a
        // second time.
        b.at++;
        break;
      }
      c.SetSucc(succ);
    }
    if (!spendMemory(kLeastOpBytes)) {
      fail();
      return 0;
    }
    n++;
  }
  return n;
}

bool OpStream::loadBlock() {
  Block& b = *block_;
  b.at = 0;
  // The id actors alone decide how many rows there are; the other columns are asked for that many.
  b.rows = no_rows_ ? 0 : id_actor_.Fill(kBlock, b.id_actor.data(), b.has_id_actor.data());
  if (b.rows < kBlock) b.ids_stopped = no_rows_ ? Streamed::kEnd : id_actor_.Stopped();
  size_t whole = b.rows;
  auto take = [&](auto& stream, auto& values, auto& present) {
    // The shortest column sets the limit: with 10 rows and only 6 value metadata items, whole is
    // 6, rows 0 to 5 are read and row 6 fails.
    whole = std::min(whole, stream.Fill(b.rows, values.data(), present.data()));
  };
  take(id_ctr_, b.id_ctr, b.has_id_ctr);
  take(action_, b.action, b.has_action);
  take(obj_actor_, b.obj_actor, b.has_obj_actor);
  take(obj_ctr_, b.obj_ctr, b.has_obj_ctr);
  take(key_actor_, b.key_actor, b.has_key_actor);
  take(key_ctr_, b.key_ctr, b.has_key_ctr);
  take(value_meta_, b.value_meta, b.has_value_meta);
  take(succ_count_, b.succ_count, b.has_succ_count);
  whole = std::min(whole, insert_.Fill(b.rows, b.insert.data()));
  whole = std::min(whole, expand_.Fill(b.rows, b.expand.data()));
  b.whole = whole;
  // Read here only when the block's rows all have what they need: otherwise the rows before the
  // first that lacks an item read them one at a time.
  b.plain = whole == b.rows &&
            std::none_of(b.expand.begin(), b.expand.begin() + b.rows, [](bool e) { return e; }) &&
            key_str_.NullsAhead(b.rows) && mark_name_.NullsAhead(b.rows);
  // Nulls are taken only when both string columns have them for the whole block. Taking one
  // column's alone would put it out of step with the row-by-row read.
  if (b.plain) {
    key_str_.TakeNulls(b.rows);
    mark_name_.TakeNulls(b.rows);
  }
  return b.rows > 0;
}

bool OpStream::readRow(Row& row) {
  const Block& b = *block_;
  const size_t i = row.index;
  // A present key string is a map key, the empty key included (see DecodeChangeOps).
  if (b.plain) {
    row.key_str = row.mark_name = &kNoString;
  } else if (key_str_.Next(row.key_str) != Streamed::kItem) {
    return false;
  }
  if (*row.key_str) {
    if (!spendString((*row.key_str)->size(), key_bytes_)) return false;
  } else {
    row.elem = elemOf(i);
  }
  if (b.has_value_meta[i]) {
    const uint64_t meta = b.value_meta[i];
    const uint64_t len = meta >> 4;
    // Compared with the bytes left rather than by adding to value_at_, so a huge length cannot
    // wrap round.
    if (len > value_.size() - value_at_) return false;
    row.value = Value{meta, value_.subspan(value_at_, len)};
    value_at_ += len;
  }
  row.succs = b.has_succ_count[i] ? b.succ_count[i] : 0;
  // The count comes straight from the column; charging it first bounds the loop in fullOf that
  // reads the remaining successors.
  if (!spendOps(row.succs)) return false;
  succs_ += static_cast<int64_t>(row.succs);
  if (row.succs > 0 && !readSucc(row.succ)) return false;
  if (!b.plain && mark_name_.Next(row.mark_name) != Streamed::kItem) return false;
  return !*row.mark_name || spendString((*row.mark_name)->size(), mark_bytes_);
}

bool OpStream::readSucc(OpId& succ) {
  const std::optional<uint64_t>* actor;
  std::optional<int64_t> ctr;
  // Null entries still count as items and read as 0; only a missing item is a failure.
  if (succ_actor_.Next(actor) != Streamed::kItem || succ_ctr_.Next(ctr) != Streamed::kItem) {
    return false;
  }
  succ = OpId{static_cast<uint64_t>(ctr.value_or(0)), static_cast<uint32_t>(actor->value_or(0))};
  return true;
}

// Applies the tests of takeCompacts to one row already read, adding those a plain block settles
// beforehand: no map key, no non-empty mark name, no expand flag. An empty mark name counts as
// none.
bool OpStream::compactOf(const Row& row, CompactOp& c) const {
  const Block& b = *block_;
  const size_t i = row.index;
  if (*row.key_str || (*row.mark_name && !(*row.mark_name)->empty()) || b.expand[i] ||
      row.succs > 1 || !CompactOp::Holds(row.id) || !CompactOp::Holds(row.elem) ||
      (row.succs == 1 && !CompactOp::Holds(row.succ))) {
    return false;
  }
  const opset::Action action = actionOf(i);
  const std::optional<uint64_t>& meta = row.value.meta;
  uint32_t text = 0;
  if (b.insert[i]) {
    text = meta ? packedString(*meta, row.value.bytes) : 0;
    if (action != opset::Action::kSet || text == 0) return false;
  } else if (action != opset::Action::kDelete || (meta && *meta != 0)) {
    return false;  // only a null without bytes is certain to read as the default
  }
  c = CompactOp(row.id, row.elem, b.insert[i], /*has_pred=*/false, text);
  if (row.succs == 1) c.SetSucc(row.succ);
  return true;
}

// `op` is reused from row to row, so fields without a value here are cleared or reset, or they
// would keep the previous op's. The object and the value are set by finishFull.
bool OpStream::fullOf(const Row& row, Op& op) {
  const Block& b = *block_;
  const size_t i = row.index;
  op.id = row.id;
  op.action = actionOf(i);
  if (*row.key_str) {
    setMapKey(op, **row.key_str);
  } else {
    op.key.SetSeq(row.elem);
  }
  op.insert = b.insert[i];
  op.succ.clear();
  if (row.succs > 0) op.succ.push_back(row.succ);
  // Starts at 1 because readRow already took the first successor.
  for (uint64_t k = 1; k < row.succs; k++) {
    OpId succ;
    if (!readSucc(succ)) return false;
    op.succ.push_back(succ);
  }
  op.pred.clear();
  if (*row.mark_name) {
    setMarkName(op, **row.mark_name);
  } else {
    op.mark_name.reset();
  }
  op.expand = b.expand[i];
  return true;
}

bool OpStream::spendMemory(uint64_t n) {
  // The ops made so far and their string copies against the memory budget; Finish spends the
  // copies as string bytes.
  uint64_t used = memory_used_ + key_bytes_ + mark_bytes_;
  // String bytes grow outside this method, so used may already exceed the limit; testing that
  // first keeps the subtraction from wrapping. With 1000 left, 700 used and 200 string bytes, a
  // request for 200 is refused, as only 100 remain.
  if (used > memory_left_ || n > memory_left_ - used) {
    over_memory_ = true;
    return false;
  }
  memory_used_ += n;
  return true;
}

bool OpStream::Finish(budget::InputBudget& budget) {
  if (bad_ || !ended_) return false;
  // Leftover items mean the columns disagree on the number of rows. The successor columns are
  // measured against succs_, since a row can have none or several, and the value bytes must be
  // used up exactly. The id actors need no test: their end is what set ended_.
  bool whole = id_ctr_.EndsAt(rows_) && obj_actor_.EndsAt(rows_) && obj_ctr_.EndsAt(rows_) &&
               key_actor_.EndsAt(rows_) && key_ctr_.EndsAt(rows_) && key_str_.EndsAt(rows_) &&
               insert_.EndsAt(rows_) && action_.EndsAt(rows_) && mark_name_.EndsAt(rows_) &&
               expand_.EndsAt(rows_) && value_meta_.EndsAt(rows_) && value_at_ == value_.size() &&
               succ_count_.EndsAt(rows_) && succ_actor_.EndsAt(succs_) && succ_ctr_.EndsAt(succs_);
  // Nothing is charged to `budget` unless the columns were whole.
  return whole && budget.SpendOps(static_cast<uint64_t>(rows_)).ok() &&
         budget.SpendMemory(memory_used_).ok() && budget.SpendStringBytes(key_bytes_).ok() &&
         budget.SpendStringBytes(mark_bytes_).ok() &&
         budget.SpendOps(static_cast<uint64_t>(succs_)).ok();
}

}  // namespace tavry::crdt::columnar
