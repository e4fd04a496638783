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
  // Compact ops that step through one actor's counters as the one before them did (typing,
  // deleting) are written a run at a time into the columns that only count them.
  void AddCompact(const opset::CompactOp& op, types::ObjId obj);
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

  // Compact ops go in two layers of waiting columns. The run: the compact ops after the last
  // one whose key, id and kind were written, each of the same kind and actors as the one before
  // it, with its counter and its key's counter the same steps past that one's.
  struct CompactRun {
    bool open = false;
    opset::CompactOp last{};
    uint64_t id_step = 0, key_step = 0;  // differences modulo 2^64
    uint64_t count = 0;
  };

  static uint64_t actionOf(const opset::CompactOp& op);
  bool continuesRun(const opset::CompactOp& op);
  // Writes the key, id and kind columns of the ops waiting in the run, which stays open.
  void flushRun();
  // Writes every waiting column and closes the run.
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
  CompactRun run_;
  // The other layer: the compact ops not yet written into the object, expand and mark columns,
  // all of object `alike_obj_`.
  uint64_t alike_ = 0;
  types::ObjId alike_obj_{};
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_OP_WRITER_H_
