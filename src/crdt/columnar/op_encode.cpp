#include <optional>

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

void OpColumnWriter::AddCompact(const opset::CompactOp& op, types::ObjId obj) {
  addObj(obj);
  addSeqKey(op.KeyElem());
  id_actor_.AppendValue(op.Id().actor_idx);
  id_ctr_.AppendValue(static_cast<int64_t>(op.Id().counter));
  insert_.Append(op.IsInsert());
  if (op.IsInsert()) {
    action_.AppendValue(static_cast<uint64_t>(opset::Action::kSet));
    text_.typ = types::ScalarType::kString;
    text_.str_val = opset::UnpackText(op.Text());
    addValue(text_);
  } else {
    action_.AppendValue(static_cast<uint64_t>(opset::Action::kDelete));
    addValue(types::ScalarValue{});
  }
  expand_.Append(false);
  mark_name_.AppendNull();
  types::OpId one = with_succ_ ? op.Succ() : op.KeyElem();
  addGroup((with_succ_ ? op.HasSucc() : op.HasPred()) ? &one : nullptr);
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

std::vector<RawColumn> OpColumnWriter::Finish() && {
  ColumnCollector out;
  out.Add(kObjActor, obj_actor_.Finish());
  out.Add(kObjCtr, obj_ctr_.Finish());
  out.Add(kKeyActor, key_actor_.Finish());
  out.Add(kKeyCtr, key_ctr_.Finish());
  out.Add(kKeyStr, key_str_.Finish());
  out.Add(kIdActor, id_actor_.Finish());
  out.Add(kIdCtr, id_ctr_.Finish());
  out.Add(kInsert, insert_.Finish());
  out.Add(kAction, action_.Finish());
  out.Add(kValueMeta, value_meta_.Finish());
  out.Add(kValue, value_);
  out.Add(with_succ_ ? kSuccCount : kPredCount, group_count_.Finish());
  out.Add(with_succ_ ? kSuccActor : kPredActor, group_actor_.Finish());
  out.Add(with_succ_ ? kSuccCtr : kPredCtr, group_ctr_.Finish());
  out.Add(kExpand, expand_.Finish());
  out.Add(kMarkName, mark_name_.Finish());
  return std::move(out).Finish();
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
