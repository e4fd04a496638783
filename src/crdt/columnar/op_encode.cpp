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
  id_actor_.AppendValue(op.actor);
  id_ctr_.AppendValue(static_cast<int64_t>(op.counter));
  insert_.Append(op.insert);
  if (op.insert) {
    action_.AppendValue(static_cast<uint64_t>(opset::Action::kSet));
    text_.typ = types::ScalarType::kString;
    text_.str_val = opset::UnpackText(op.text);
    addValue(text_);
  } else {
    action_.AppendValue(static_cast<uint64_t>(opset::Action::kDelete));
    addValue(types::ScalarValue{});
  }
  expand_.Append(false);
  mark_name_.AppendNull();
  types::OpId one = with_succ_ ? op.Succ() : op.KeyElem();
  addGroup((with_succ_ ? op.has_succ : op.has_pred) ? &one : nullptr);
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
  ColumnCollector out;
  for (const ColumnView& c : flush()) out.Add(c.spec, c.data);
  return std::move(out).Finish();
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
