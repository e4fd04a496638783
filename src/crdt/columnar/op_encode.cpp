#include <optional>

#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/value_meta.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace tavry::crdt::columnar {
namespace {

using encoding::DeltaEncoder;
using encoding::RLEEncoder;
using opset::OpIdList;

// The encoders of one column block. Each delta column keeps its own running value across all rows.
class OpColumnWriter {
 public:
  explicit OpColumnWriter(bool with_succ) : with_succ_(with_succ) {}

  void Add(const Op& op) {
    if (op.obj.op_id.counter != 0) {
      obj_actor_.AppendValue(op.obj.op_id.actor_idx);
      obj_ctr_.AppendValue(op.obj.op_id.counter);
    } else {
      obj_actor_.AppendNull();
      obj_ctr_.AppendNull();
    }
    if (!op.key.IsMap()) {
      if (!op.key.elem_id.IsZero()) {
        key_actor_.AppendValue(op.key.elem_id.actor_idx);
        key_ctr_.AppendValue(static_cast<int64_t>(op.key.elem_id.counter));
      } else {
        key_actor_.AppendNull();
        key_ctr_.AppendNull();
      }
      key_str_.AppendNull();
    } else {
      key_actor_.AppendNull();
      key_ctr_.AppendNull();
      key_str_.AppendValue(op.key.map_key);
    }
    id_actor_.AppendValue(op.id.actor_idx);
    id_ctr_.AppendValue(static_cast<int64_t>(op.id.counter));
    insert_.Append(op.insert);
    action_.AppendValue(static_cast<uint64_t>(op.action));
    value_meta_.AppendValue(EncodeValueMeta(op.value));
    AppendValueData(value_, op.value);
    expand_.Append(op.expand);
    if (op.mark_name.empty()) {
      mark_name_.AppendNull();
    } else {
      mark_name_.AppendValue(op.mark_name);
    }
    addGroup(with_succ_ ? op.succ : op.pred);
  }

  std::vector<RawColumn> Finish() {
    std::vector<RawColumn> out;
    auto keep = [&out](ColumnSpec spec, Bytes bytes) {
      if (!bytes.empty()) out.push_back(RawColumn::Owned(spec, std::move(bytes)));
    };
    keep(kObjActor, obj_actor_.Finish());
    keep(kObjCtr, obj_ctr_.Finish());
    keep(kKeyActor, key_actor_.Finish());
    keep(kKeyCtr, key_ctr_.Finish());
    keep(kKeyStr, key_str_.Finish());
    keep(kIdActor, id_actor_.Finish());
    keep(kIdCtr, id_ctr_.Finish());
    keep(kInsert, insert_.Finish());
    keep(kAction, action_.Finish());
    keep(kValueMeta, value_meta_.Finish());
    keep(kValue, std::move(value_));
    keep(with_succ_ ? kSuccCount : kPredCount, group_count_.Finish());
    keep(with_succ_ ? kSuccActor : kPredActor, group_actor_.Finish());
    keep(with_succ_ ? kSuccCtr : kPredCtr, group_ctr_.Finish());
    keep(kExpand, expand_.Finish());
    keep(kMarkName, mark_name_.Finish());
    return out;
  }

 private:
  void addGroup(const OpIdList& ids) {
    group_count_.AppendValue(ids.size());
    for (const types::OpId& id : ids) {
      group_actor_.AppendValue(id.actor_idx);
      group_ctr_.AppendValue(static_cast<int64_t>(id.counter));
    }
  }

  bool with_succ_;
  RLEEncoder<uint64_t> obj_actor_ = encoding::NewRLEEncoderUint64();
  RLEEncoder<uint64_t> obj_ctr_ = encoding::NewRLEEncoderUint64();
  RLEEncoder<uint64_t> key_actor_ = encoding::NewRLEEncoderUint64();
  DeltaEncoder key_ctr_;
  RLEEncoder<std::string> key_str_ = encoding::NewRLEEncoderString();
  RLEEncoder<uint64_t> id_actor_ = encoding::NewRLEEncoderUint64();
  DeltaEncoder id_ctr_;
  encoding::MaybeBooleanEncoder insert_;
  RLEEncoder<uint64_t> action_ = encoding::NewRLEEncoderUint64();
  RLEEncoder<uint64_t> value_meta_ = encoding::NewRLEEncoderUint64();
  Bytes value_;
  RLEEncoder<uint64_t> group_count_ = encoding::NewRLEEncoderUint64();
  RLEEncoder<uint64_t> group_actor_ = encoding::NewRLEEncoderUint64();
  DeltaEncoder group_ctr_;
  encoding::MaybeBooleanEncoder expand_;
  RLEEncoder<std::string> mark_name_ = encoding::NewRLEEncoderString();
};

std::vector<RawColumn> encodeOps(std::span<const Op> ops, bool with_succ) {
  if (ops.empty()) return {};
  OpColumnWriter writer(with_succ);
  for (const Op& op : ops) writer.Add(op);
  return writer.Finish();
}

}  // namespace

std::vector<RawColumn> EncodeDocOps(std::span<const Op> ops) { return encodeOps(ops, true); }

std::vector<RawColumn> EncodeChangeOps(std::span<const Op> ops) { return encodeOps(ops, false); }

}  // namespace tavry::crdt::columnar
