/*
 * Writes ops into sixteen column encoders, with either successors or predecessors in the group
 * columns. Full ops go in one row at a time through Add. Compact ops, which are single-character
 * inserts and deletes, are gathered, and where every other op moves on by fixed steps a whole
 * stretch is appended at once, to the same bytes as row by row. Their object, expand and mark name
 * entries are held back as a count, and flushCompact must settle it before a full op, a change of
 * object or the taking of the bytes. The writer ends with Finish, or is emptied for reuse by
 * AppendBlock.
 */
#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/op_writer.h"
#include "crdt/columnar/value_meta.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace tavry::crdt::columnar {

using encoding::DeltaEncoder;
using encoding::RLEEncoder;
using opset::OpIdList;

// Each delta column keeps its own running value across all rows of the block.
void OpColumnWriter::Add(const Op& op) {
  // Compact ops added earlier belong in earlier rows, and their object, expand and mark name
  // entries may still be owed.
  flushCompact();
  addObj(op.obj);
  if (!op.key.IsMap()) {
    addSeqKey(op.key.ElemId());
  } else {
    // The key columns that do not apply get nulls, so that a row stands at the same position in
    // each of them.
    key_actor_.AppendNull();
    key_ctr_.AppendNull();
    // An empty map key is written as a value too, which is what tells it from the head of a
    // sequence.
    key_str_.AppendValue(std::string(op.key.MapKey()));
  }
  id_actor_.AppendValue(op.id.actor_idx);
  id_ctr_.AppendValue(static_cast<int64_t>(op.id.counter));
  insert_.Append(op.insert);
  action_.AppendValue(static_cast<uint64_t>(op.action));
  addValue(op.value);
  expand_.Append(op.expand);
  if (!op.mark_name.has_value()) {
    mark_name_.AppendNull();
  } else {
    mark_name_.AppendValue(*op.mark_name);
  }
  // Only the chosen list is stored; the other is dropped without notice.
  addGroup(with_succ_ ? op.succ : op.pred);
}

namespace {

// Compact ops wait for a batch this long: long enough that stretches are seldom cut, short
// enough to stay in the first-level cache.
constexpr size_t kPendingBatch = 512;

// The bytes of an insert's packed text (none for a delete).
size_t TextLength(const opset::CompactOp& op) {
  // Rounds the highest used bit up to whole bytes: "a" needs 7 bits, so (7 + 7) / 8 = 1, and a
  // two-byte character such as 0xA9C3 needs 16 bits, so 23 / 8 = 2. Text of 0 gives no bytes.
  return (static_cast<size_t>(std::bit_width(op.Text())) + 7) / 8;
}

// Steps are taken by unsigned subtraction, so one that goes down wraps around; the cast brings it
// back, as 20 - 22 becomes -2.
int64_t AsDelta(uint64_t v) { return static_cast<int64_t>(v); }

}  // namespace

// `alike_` counts the compact rows of one object since the last flush, including those already
// written from `pending_`. When it is 0, `alike_obj_` is stale and must be set again.
void OpColumnWriter::AddCompact(const opset::CompactOp& op, types::ObjId obj) {
  if (alike_ == 0 || obj != alike_obj_) {
    flushCompact();
    alike_obj_ = obj;
  }
  alike_++;
  pending_.push_back(op);
  // Writes the batch but not the object columns, so one run of an object can span many batches.
  if (pending_.size() == kPendingBatch) writePending();
}

void OpColumnWriter::Reserve(size_t ops) {
  // An id step back to a deleted character and on to the next insert takes two or three bytes.
  id_ctr_.Reserve(3 * ops);
  // The rest get one byte for each op as an estimate. Too small a guess costs only a later growth.
  key_ctr_.Reserve(ops);
  insert_.Reserve(ops);
  action_.Reserve(ops);
  value_meta_.Reserve(ops);
  value_.reserve(ops);
  group_count_.Reserve(ops);
}

uint64_t OpColumnWriter::actionOf(const opset::CompactOp& op) {
  return static_cast<uint64_t>(op.IsInsert() ? opset::Action::kSet : opset::Action::kDelete);
}

uint64_t OpColumnWriter::valueMetaOf(const opset::CompactOp& op) {
  // A delete carries a null value, whose metadata is the same each time and so is worked out once.
  static const uint64_t kNullMeta = EncodeValueMeta(types::ScalarValue{});
  return op.IsInsert() ? StringValueMeta(TextLength(op)) : kNullMeta;
}

types::OpId OpColumnWriter::groupOf(const opset::CompactOp& op) const {
  if (!hasGroup(op)) return {};  // a record without a successor holds none to read
  // A compact op has no field for its predecessor: the one it may have is the element named by its
  // key.
  return with_succ_ ? op.Succ() : op.KeyElem();
}

bool OpColumnWriter::hasGroup(const opset::CompactOp& op) const {
  return with_succ_ ? op.HasSucc() : op.HasPred();
}

// Returns how many pairs from the start of `ops` repeat the first pair moved on by fixed steps, or
// 0 if there are fewer than two. In keys 1, 1, 2, 2 with ids 2, 5001, 3, 5002 both steps are 1,
// giving two pairs. Both ops of a pair share the same steps. On 0 the steps may be unset and must
// not be used.
uint64_t OpColumnWriter::stretchAt(std::span<const opset::CompactOp> ops, Steps* steps) const {
  // Two pairs are the least that shows a step, and the reads up to p[g + 2] below need four ops.
  if (ops.size() < 4) return 0;
  const opset::CompactOp* p = ops.data();
  // A key at the head is stored as null, which a run of stepped counters cannot express.
  if (p[0].KeyElem().IsZero() || p[1].KeyElem().IsZero()) return 0;
  const size_t g = hasGroup(p[0]) ? 0 : 1;  // the first op with a group sets its step
  *steps = {p[2].KeyElem().counter - p[0].KeyElem().counter, p[2].Id().counter - p[0].Id().counter,
            groupOf(p[g + 2]).counter - groupOf(p[g]).counter};
  // What the next op of each phase must be: the one two before it moved on by the steps (and
  // with a key element, which each op from the first pair's on has).
  struct Next {
    types::OpId key, id, group;
    bool insert, has_group;
    size_t text;
  };
  auto next_of = [&](const opset::CompactOp& op) {
    types::OpId key = op.KeyElem(), id = op.Id(), group = groupOf(op);
    return Next{{key.counter + steps->key, key.actor_idx},
                {id.counter + steps->id, id.actor_idx},
                {group.counter + steps->group, group.actor_idx},
                op.IsInsert(),
                hasGroup(op),
                TextLength(op)};
  };
  // One expectation for the even ops and one for the odd, picked by the lowest bit of the index.
  Next next[2] = {next_of(p[0]), next_of(p[1])};
  size_t end = 2;
  for (; end < ops.size(); end++) {
    const opset::CompactOp& op = p[end];
    Next& want = next[end & 1];
    const types::OpId key = op.KeyElem();
    // The text length must match too, since writeStretch sizes the text from the first pair alone.
    // The zero check stops steps that run down to a key that would have to be null.
    if (op.IsInsert() != want.insert || key != want.key || key.IsZero() || op.Id() != want.id ||
        TextLength(op) != want.text || hasGroup(op) != want.has_group ||
        (want.has_group && groupOf(op) != want.group)) {
      break;
    }
    // Moved on from the expected value, which the op has just been found equal to. Without a group
    // its id moves as well, but is not compared.
    want.key.counter += steps->key;
    want.id.counter += steps->id;
    want.group.counter += steps->group;
  }
  // An odd op at the end is left for the next call: a match of five ops gives two pairs.
  return end >= 4 ? end / 2 : 0;
}

// Writes from the caller's span without copying it to `pending_`. For the same object the pending
// ops go first to keep the row order; otherwise flushCompact has already written them.
void OpColumnWriter::AddCompacts(std::span<const opset::CompactOp> ops, types::ObjId obj) {
  if (ops.empty()) return;
  if (alike_ == 0 || obj != alike_obj_) {
    flushCompact();
    alike_obj_ = obj;
  } else {
    writePending();
  }
  alike_ += ops.size();
  writeCompacts(ops);
}

void OpColumnWriter::writePending() {
  writeCompacts(pending_);
  pending_.clear();
}

// Takes a stretch where one starts and a single op otherwise, so each round uses up at least one
// op.
void OpColumnWriter::writeCompacts(std::span<const opset::CompactOp> ops) {
  while (!ops.empty()) {
    Steps steps;
    if (uint64_t pairs = stretchAt(ops, &steps); pairs > 0) {
      writeStretch(ops.data(), pairs, steps);
      ops = ops.subspan(2 * pairs);
    } else {
      writeCompact(ops[0]);
      ops = ops.subspan(1);
    }
  }
}

// The bytes of the packed text, low first, as UnpackText gives them.
uint8_t* OpColumnWriter::writeText(const opset::CompactOp& op, uint8_t* out) {
  // Stops when only zero bits remain, after as many bytes as TextLength gives: 0xA9C3 is written
  // as C3, then A9.
  for (uint32_t text = op.Text(); text != 0; text >>= 8) *out++ = static_cast<uint8_t>(text);
  return out;
}

// Left to the compiler's own inlining: flattening this and writeStretch saved under 5% of a save's
// instructions, and made this file several times as long to compile.
void OpColumnWriter::writeCompact(const opset::CompactOp& op) {
  // Fills the columns that differ between compact ops. The object, expand and mark name columns
  // are left to flushCompact.
  addSeqKey(op.KeyElem());
  id_actor_.AppendValue(op.Id().actor_idx);
  id_ctr_.AppendValue(static_cast<int64_t>(op.Id().counter));
  insert_.Append(op.IsInsert());
  action_.AppendValue(actionOf(op));
  value_meta_.AppendValue(valueMetaOf(op));
  const size_t at = value_.size();
  value_.resize(at + TextLength(op));
  writeText(op, value_.data() + at);
  types::OpId group = groupOf(op);
  addGroup(hasGroup(op) ? &group : nullptr);
}

// Relies on stretchAt having checked the ops: apart from the text, the columns are written from
// the first pair and the steps, without looking at later ops. The bytes must be those writeCompact
// would give for the same 2 * pairs ops.
void OpColumnWriter::writeStretch(const opset::CompactOp* ops, uint64_t pairs, const Steps& steps) {
  const opset::CompactOp &a = ops[0], &b = ops[1];
  types::OpId key_a = a.KeyElem(), key_b = b.KeyElem(), id_a = a.Id(), id_b = b.Id();
  key_actor_.AppendPairs(key_a.actor_idx, key_b.actor_idx, pairs);
  key_ctr_.AppendPairs(AsDelta(key_a.counter), AsDelta(key_b.counter), AsDelta(steps.key), pairs);
  key_str_.AppendNulls(2 * pairs);
  id_actor_.AppendPairs(id_a.actor_idx, id_b.actor_idx, pairs);
  id_ctr_.AppendPairs(AsDelta(id_a.counter), AsDelta(id_b.counter), AsDelta(steps.id), pairs);
  insert_.AppendPairs(a.IsInsert(), b.IsInsert(), pairs);
  action_.AppendPairs(actionOf(a), actionOf(b), pairs);
  value_meta_.AppendPairs(valueMetaOf(a), valueMetaOf(b), pairs);
  // The characters vary from pair to pair, so they are copied op by op. Only their lengths repeat,
  // which lets the room be made in one go. A stretch of deletes has none.
  if (const size_t text = TextLength(a) + TextLength(b); text != 0) {
    const size_t at = value_.size();
    value_.resize(at + text * pairs);
    uint8_t* out = value_.data() + at;
    for (const opset::CompactOp* op = ops; op != ops + 2 * pairs; op++) out = writeText(*op, out);
  }
  const bool group_a = hasGroup(a), group_b = hasGroup(b);
  group_count_.AppendPairs(group_a, group_b, pairs);
  types::OpId g_a = groupOf(a), g_b = groupOf(b);
  // The group ids alternate between the two ops only if both have one. With none in either, the
  // counts of 0 above are all there is to write.
  if (group_a && group_b) {
    group_actor_.AppendPairs(g_a.actor_idx, g_b.actor_idx, pairs);
    group_ctr_.AppendPairs(AsDelta(g_a.counter), AsDelta(g_b.counter), AsDelta(steps.group), pairs);
  } else if (group_a || group_b) {
    // One op of each pair has a group: a plain run of steps.
    types::OpId g = group_a ? g_a : g_b;
    group_actor_.AppendValues(g.actor_idx, pairs);
    // The first counter stands on its own and the other pairs - 1 follow by steps: successors
    // 5002, 5003, 5004 are one value and two steps of 1.
    group_ctr_.AppendValue(AsDelta(g.counter));
    group_ctr_.AppendSteps(AsDelta(steps.group), pairs - 1);
  }
}

void OpColumnWriter::flushCompact() {
  // Comes first so that the other columns hold the rows counted in `alike_` before the entries
  // owed for them are added.
  writePending();
  uint64_t n = alike_;
  if (n == 0) return;
  // A counter of 0 marks the root object, stored as null in both columns, just as addObj does for
  // a full op.
  if (alike_obj_.op_id.counter != 0) {
    obj_actor_.AppendValues(alike_obj_.op_id.actor_idx, n);
    obj_ctr_.AppendValues(alike_obj_.op_id.counter, n);
  } else {
    obj_actor_.AppendNulls(n);
    obj_ctr_.AppendNulls(n);
  }
  // Compact ops carry no mark, so these two columns are the same for the whole run.
  expand_.Append(false, n);
  mark_name_.AppendNulls(n);
  alike_ = 0;
}

void OpColumnWriter::addObj(types::ObjId obj) {
  if (obj.op_id.counter != 0) {
    obj_actor_.AppendValue(obj.op_id.actor_idx);
    obj_ctr_.AppendValue(obj.op_id.counter);
  } else {
    obj_actor_.AppendNull();
    obj_ctr_.AppendNull();
  }
}

// The head of a sequence gives three nulls, which the decoder reads back as the head. The key
// string is null either way, as a present one would make it a map key.
void OpColumnWriter::addSeqKey(types::OpId elem) {
  if (!elem.IsZero()) {
    key_actor_.AppendValue(elem.actor_idx);
    key_ctr_.AppendValue(static_cast<int64_t>(elem.counter));
  } else {
    key_actor_.AppendNull();
    key_ctr_.AppendNull();
  }
  key_str_.AppendNull();
}

void OpColumnWriter::addValue(const types::ScalarValue& value) {
  // The metadata and the value bytes must be appended for the same op, since the value column has
  // no boundaries of its own.
  value_meta_.AppendValue(EncodeValueMeta(value));
  AppendValueData(value_, value);
}

// Gives the same columns in the same order as Finish, but leaves the writer holding the encoders;
// AppendBlock uses the result before clearing them.
std::array<ColumnView, 16> OpColumnWriter::flush() {
  flushCompact();
  return {{{kObjActor, obj_actor_.Flush()},
           {kObjCtr, obj_ctr_.Flush()},
           {kKeyActor, key_actor_.Flush()},
           {kKeyCtr, key_ctr_.Flush()},
           {kKeyStr, key_str_.Flush()},
           {kIdActor, id_actor_.Flush()},
           {kIdCtr, id_ctr_.Flush()},
           {kInsert, insert_.Flush()},
           {kAction, action_.Flush()},
           {kValueMeta, value_meta_.Flush()},
           {kValue, value_},
           {with_succ_ ? kSuccCount : kPredCount, group_count_.Flush()},
           {with_succ_ ? kSuccActor : kPredActor, group_actor_.Flush()},
           {with_succ_ ? kSuccCtr : kPredCtr, group_ctr_.Flush()},
           {kExpand, expand_.Flush()},
           {kMarkName, mark_name_.Flush()}}};
}

std::vector<RawColumn> OpColumnWriter::Finish() && {
  // Settles the rows still held back, without which the columns would end at different rows.
  flushCompact();
  std::pair<ColumnSpec, Bytes> columns[] = {
      {kObjActor, obj_actor_.Finish()},
      {kObjCtr, obj_ctr_.Finish()},
      {kKeyActor, key_actor_.Finish()},
      {kKeyCtr, key_ctr_.Finish()},
      {kKeyStr, key_str_.Finish()},
      {kIdActor, id_actor_.Finish()},
      {kIdCtr, id_ctr_.Finish()},
      {kInsert, insert_.Finish()},
      {kAction, action_.Finish()},
      {kValueMeta, value_meta_.Finish()},
      {kValue, std::move(value_)},
      {with_succ_ ? kSuccCount : kPredCount, group_count_.Finish()},
      {with_succ_ ? kSuccActor : kPredActor, group_actor_.Finish()},
      {with_succ_ ? kSuccCtr : kPredCtr, group_ctr_.Finish()},
      {kExpand, expand_.Finish()},
      {kMarkName, mark_name_.Finish()},
  };
  if (!with_succ_) {
    // A change's columns are small and many are written: one buffer for all of them.
    ColumnCollector out;
    for (const auto& [spec, bytes] : columns) out.Add(spec, bytes);
    return std::move(out).Finish();
  }
  // A document's columns are large: each keeps its own bytes rather than being copied.
  std::vector<RawColumn> out;
  for (auto& [spec, bytes] : columns) {
    // Empty columns are left out here, so a document without marks, for example, stores no mark
    // name column.
    if (!bytes.empty()) out.push_back(RawColumn::Owned(spec, std::move(bytes)));
  }
  return out;
}

void OpColumnWriter::AppendBlock(Bytes& out) {
  // Has to come before the clearing below, which empties what the columns were taken from.
  AppendColumnBlock(out, flush());
  for (U64* e : {&obj_actor_, &obj_ctr_, &key_actor_, &id_actor_, &action_, &value_meta_,
                 &group_count_, &group_actor_}) {
    e->Clear();
  }
  // Clearing also ends the running values, so the next block's first counter does not depend on
  // this block.
  for (encoding::DeltaEncoder* e : {&key_ctr_, &id_ctr_, &group_ctr_}) e->Clear();
  key_str_.Clear();
  mark_name_.Clear();
  insert_.Clear();
  expand_.Clear();
  value_.clear();
}

void OpColumnWriter::addGroup(const OpIdList& ids) {
  // Written even when the list is empty, as the counts are what divides the id columns among the
  // ops.
  group_count_.AppendValue(ids.size());
  for (const types::OpId& id : ids) {
    group_actor_.AppendValue(id.actor_idx);
    group_ctr_.AppendValue(static_cast<int64_t>(id.counter));
  }
}

// The form for compact ops, which have at most one id in their group; null stands for none. It
// must write just what the list form does for a list of that length.
void OpColumnWriter::addGroup(const types::OpId* id) {
  group_count_.AppendValue(id == nullptr ? 0 : 1);
  if (id == nullptr) return;
  group_actor_.AppendValue(id->actor_idx);
  group_ctr_.AppendValue(static_cast<int64_t>(id->counter));
}

namespace {

// Adds the ops as full ones, in the order given, which becomes the row order. No ops leave the
// columns empty, and Finish then returns none.
std::vector<RawColumn> encodeOps(std::span<const Op> ops, bool with_succ) {
  OpColumnWriter writer(with_succ);
  for (const Op& op : ops) writer.Add(op);
  return std::move(writer).Finish();
}

}  // namespace

std::vector<RawColumn> EncodeDocOps(std::span<const Op> ops) { return encodeOps(ops, true); }

std::vector<RawColumn> EncodeChangeOps(std::span<const Op> ops) { return encodeOps(ops, false); }

}  // namespace tavry::crdt::columnar
