#include <optional>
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
  flushCompact();
  addObj(op.obj);
  if (!op.key.IsMap()) {
    addSeqKey(op.key.elem_id);
  } else {
    key_actor_.AppendNull();
    key_ctr_.AppendNull();
    key_str_.AppendValue(op.key.map_key);
  }
  id_actor_.AppendValue(op.id.actor_idx);
  id_ctr_.AppendValue(static_cast<int64_t>(op.id.counter));
  insert_.Append(op.insert);
  action_.AppendValue(static_cast<uint64_t>(op.action));
  addValue(op.value);
  expand_.Append(op.expand);
  if (op.mark_name.empty()) {
    mark_name_.AppendNull();
  } else {
    mark_name_.AppendValue(op.mark_name);
  }
  addGroup(with_succ_ ? op.succ : op.pred);
}

// Runs once for each op of a save. Flattened, because the compiler keeps each byte pushed by the
// encoders (vector growth and all) a call otherwise: a fifth of a large save's time.
[[gnu::flatten]] void OpColumnWriter::AddCompact(const opset::CompactOp& op, types::ObjId obj) {
  if (alike_ == 0 || obj != alike_obj_) {
    flushCompact();
    alike_obj_ = obj;
  }
  alike_++;
  if (continuesRun(op)) {
    run_.count++;
  } else {
    flushRun();
    addSeqKey(op.KeyElem());
    id_actor_.AppendValue(op.Id().actor_idx);
    id_ctr_.AppendValue(static_cast<int64_t>(op.Id().counter));
    insert_.Append(op.IsInsert());
    action_.AppendValue(actionOf(op));
    run_.open = true;
    run_.count = 0;
  }
  run_.last = op;
  if (op.IsInsert()) {
    // The packed text's bytes, low first, as UnpackText gives them.
    uint64_t length = 0;
    for (uint32_t text = op.Text(); text != 0; text >>= 8, length++) {
      value_.push_back(static_cast<uint8_t>(text & 0xFF));
    }
    value_meta_.AppendValue(StringValueMeta(length));
  } else {
    static const uint64_t kNullMeta = EncodeValueMeta(types::ScalarValue{});
    value_meta_.AppendValue(kNullMeta);
  }
  types::OpId one = with_succ_ ? op.Succ() : op.KeyElem();
  addGroup((with_succ_ ? op.HasSucc() : op.HasPred()) ? &one : nullptr);
}

void OpColumnWriter::Reserve(size_t ops) {
  // An id step back to a deleted character and on to the next insert takes two or three bytes.
  id_ctr_.Reserve(3 * ops);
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

bool OpColumnWriter::continuesRun(const opset::CompactOp& op) {
  const opset::CompactOp& last = run_.last;
  types::OpId id = op.Id(), key = op.KeyElem(), last_id = last.Id(), last_key = last.KeyElem();
  if (!run_.open || op.IsInsert() != last.IsInsert() || id.actor_idx != last_id.actor_idx ||
      key.actor_idx != last_key.actor_idx || last_key.IsZero() || key.IsZero()) {
    return false;
  }
  uint64_t id_step = id.counter - last_id.counter, key_step = key.counter - last_key.counter;
  if (run_.count == 0) {
    run_.id_step = id_step;
    run_.key_step = key_step;
    return true;
  }
  return id_step == run_.id_step && key_step == run_.key_step;
}

void OpColumnWriter::flushRun() {
  uint64_t n = run_.count;
  if (n == 0) return;
  const opset::CompactOp& last = run_.last;
  key_actor_.AppendValues(last.KeyElem().actor_idx, n);
  key_ctr_.AppendSteps(static_cast<int64_t>(run_.key_step), n);
  key_str_.AppendNulls(n);
  id_actor_.AppendValues(last.Id().actor_idx, n);
  id_ctr_.AppendSteps(static_cast<int64_t>(run_.id_step), n);
  insert_.Append(last.IsInsert(), n);
  action_.AppendValues(actionOf(last), n);
  run_.count = 0;
}

void OpColumnWriter::flushCompact() {
  flushRun();
  run_.open = false;
  uint64_t n = alike_;
  if (n == 0) return;
  if (alike_obj_.op_id.counter != 0) {
    obj_actor_.AppendValues(alike_obj_.op_id.actor_idx, n);
    obj_ctr_.AppendValues(alike_obj_.op_id.counter, n);
  } else {
    obj_actor_.AppendNulls(n);
    obj_ctr_.AppendNulls(n);
  }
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
  value_meta_.AppendValue(EncodeValueMeta(value));
  AppendValueData(value_, value);
}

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
    if (!bytes.empty()) out.push_back(RawColumn::Owned(spec, std::move(bytes)));
  }
  return out;
}

void OpColumnWriter::AppendBlock(Bytes& out) {
  AppendColumnBlock(out, flush());
  for (U64* e : {&obj_actor_, &obj_ctr_, &key_actor_, &id_actor_, &action_, &value_meta_,
                 &group_count_, &group_actor_}) {
    e->Clear();
  }
  for (encoding::DeltaEncoder* e : {&key_ctr_, &id_ctr_, &group_ctr_}) e->Clear();
  key_str_.Clear();
  mark_name_.Clear();
  insert_.Clear();
  expand_.Clear();
  value_.clear();
}

void OpColumnWriter::addGroup(const OpIdList& ids) {
  group_count_.AppendValue(ids.size());
  for (const types::OpId& id : ids) {
    group_actor_.AppendValue(id.actor_idx);
    group_ctr_.AppendValue(static_cast<int64_t>(id.counter));
  }
}

void OpColumnWriter::addGroup(const types::OpId* id) {
  group_count_.AppendValue(id == nullptr ? 0 : 1);
  if (id == nullptr) return;
  group_actor_.AppendValue(id->actor_idx);
  group_ctr_.AppendValue(static_cast<int64_t>(id->counter));
}

namespace {

std::vector<RawColumn> encodeOps(std::span<const Op> ops, bool with_succ) {
  OpColumnWriter writer(with_succ);
  for (const Op& op : ops) writer.Add(op);
  return std::move(writer).Finish();
}

}  // namespace

std::vector<RawColumn> EncodeDocOps(std::span<const Op> ops) { return encodeOps(ops, true); }

std::vector<RawColumn> EncodeChangeOps(std::span<const Op> ops) { return encodeOps(ops, false); }

}  // namespace tavry::crdt::columnar
