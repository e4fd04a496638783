// OpColumnWriter: writes op columns one op at a time, for callers that walk their ops rather
// than hold them in a list (a document's save visits the op set in order).
//
//   OpColumnWriter writer(/*with_succ=*/true);
//   op_set.ForEachOpSorted([&](const Op& op) { writer.Add(op); });
//   std::vector<RawColumn> cols = std::move(writer).Finish();
//
// With successors it writes a document's columns, without them a change's (predecessors). No ops
// give no columns. Not copyable; used once, unless each block is taken by AppendBlock.
#ifndef TAVRY_CRDT_COLUMNAR_OP_WRITER_H_
#define TAVRY_CRDT_COLUMNAR_OP_WRITER_H_

#include <array>
#include <span>
#include <string>
#include <vector>

#include "crdt/columnar/raw_columns.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"
#include "crdt/opset/compact_op.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::columnar {

class OpColumnWriter {
 public:
  explicit OpColumnWriter(bool with_succ) : with_succ_(with_succ) {}
  OpColumnWriter(const OpColumnWriter&) = delete;
  OpColumnWriter& operator=(const OpColumnWriter&) = delete;

  void Add(const opset::Op& op);
  // The same as Add(ToOp(op, obj)), written from the compact record without making the Op.
  // Compact ops wait and are written a batch at a time: where each op steps from the one two
  // before it as the ones before did (typing, deleting, or a typed history's alternating
  // inserts and deletes of one element after another) a whole stretch is written at once.
  void AddCompact(const opset::CompactOp& op, types::ObjId obj);
  // The same for each op of `ops`, in order.
  void AddCompacts(std::span<const opset::CompactOp> ops, types::ObjId obj);
  // Makes room for about `ops` ops in the columns that take a byte or more for most ops when
  // inserts and deletes alternate (a typed history), so that they grow at most once.
  void Reserve(size_t ops);
  // The non-empty columns in ascending spec order.
  std::vector<RawColumn> Finish() &&;
  // Appends the column block of the ops added (the bytes AppendRawColumns writes for Finish's
  // columns) and starts again with no ops, keeping the memory of the encoders: a committer
  // writes one small block per change.
  void AppendBlock(Bytes& out);

 private:
  using U64 = encoding::RLEEncoder<uint64_t>;
  using Str = encoding::RLEEncoder<std::string>;

  // How far an op's counters stand past those of the op two before it in a stretch: the
  // differences modulo 2^64 of its key's, its id's and its successor's or predecessor's.
  struct Steps {
    uint64_t key = 0, id = 0, group = 0;
  };

  static uint64_t actionOf(const opset::CompactOp& op);
  static uint64_t valueMetaOf(const opset::CompactOp& op);
  // The id in the successor (or predecessor) columns (0 for none), and whether there is one.
  types::OpId groupOf(const opset::CompactOp& op) const;
  bool hasGroup(const opset::CompactOp& op) const;
  // The number of whole pairs, from `ops[0]` on, in which every op has a key element and every
  // op past the first pair is the one two before it moved on by `*steps`, alike in all else the
  // columns show; 0 for less than two pairs.
  uint64_t stretchAt(std::span<const opset::CompactOp> ops, Steps* steps) const;
  void writeCompact(const opset::CompactOp& op);
  // Writes `pairs` pairs from `ops[0]`, as stretchAt found them.
  void writeStretch(const opset::CompactOp* ops, uint64_t pairs, const Steps& steps);
  // Writes the op's text bytes at `out` and returns the end of them.
  static uint8_t* writeText(const opset::CompactOp& op, uint8_t* out);
  // Writes compact ops into every column but the object, expand and mark ones.
  void writeCompacts(std::span<const opset::CompactOp> ops);
  // Writes the ops waiting in `pending_` so, and empties it.
  void writePending();
  // Writes every waiting column.
  void flushCompact();
  void addObj(types::ObjId obj);
  void addSeqKey(types::OpId elem);
  void addValue(const types::ScalarValue& value);
  void addGroup(const opset::OpIdList& ids);
  void addGroup(const types::OpId* id);  // one id, or none for null
  // Every column in ascending spec order, empty ones included; the encoders then take no more.
  std::array<ColumnView, 16> flush();

  bool with_succ_;
  U64 obj_actor_ = encoding::NewRLEEncoderUint64();
  U64 obj_ctr_ = encoding::NewRLEEncoderUint64();
  U64 key_actor_ = encoding::NewRLEEncoderUint64();
  encoding::DeltaEncoder key_ctr_;
  Str key_str_ = encoding::NewRLEEncoderString();
  U64 id_actor_ = encoding::NewRLEEncoderUint64();
  encoding::DeltaEncoder id_ctr_;
  encoding::MaybeBooleanEncoder insert_;
  U64 action_ = encoding::NewRLEEncoderUint64();
  U64 value_meta_ = encoding::NewRLEEncoderUint64();
  Bytes value_;
  U64 group_count_ = encoding::NewRLEEncoderUint64();
  U64 group_actor_ = encoding::NewRLEEncoderUint64();
  encoding::DeltaEncoder group_ctr_;
  encoding::MaybeBooleanEncoder expand_;
  Str mark_name_ = encoding::NewRLEEncoderString();
  // Compact ops go in two layers of waiting columns: those in `pending_`, not written at all,
  // and the `alike_` ops (those included) not yet written into the object, expand and mark
  // columns, all of object `alike_obj_`.
  std::vector<opset::CompactOp> pending_;
  uint64_t alike_ = 0;
  types::ObjId alike_obj_{};
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_OP_WRITER_H_
