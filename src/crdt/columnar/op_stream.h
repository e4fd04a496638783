// OpStream: a document's ops read from its columns in one pass (see column_stream.h), for the
// loader. Internal to the columnar package.
//
//   OpStream ops(columns, budget);
//   while (ops.Next(op, compact) != Loaded::kEnd) { ... }
//   if (!ops.Finish(budget)) ...   // the columns were not whole: load them the checked way
//
// Any fault of the columns, an op id with counter 0, or more than the budget allows, ends the ops
// early; the loader then reads the columns the checked way, which names the fault. The columns
// that give every op an item are read a block of rows at a time, each in a tight loop of its
// own: in a typed history they alternate value by value, an insert then the delete of an element.
#ifndef TAVRY_CRDT_COLUMNAR_OP_STREAM_H_
#define TAVRY_CRDT_COLUMNAR_OP_STREAM_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "crdt/budget/input_budget.h"
#include "crdt/columnar/column_stream.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/raw_columns.h"
#include "crdt/opset/compact_op.h"
#include "crdt/opset/op_set.h"

namespace tavry::crdt::columnar {

class OpStream {
 public:
  using Loaded = opset::OpSet::Loaded;

  // The columns must outlive the stream; `budget` is what the ops may take, read at the start.
  OpStream(const RawColumns& c, const budget::InputBudget& budget);

  // Makes `op` the next op, reusing its storage: a load reads every op through one Op. False at
  // the end or at a fault.
  bool Next(opset::Op& op);
  // The same, but ops the op set keeps compact are built straight into `compacts` (valid until
  // the next call), one or more of the object `op.obj`, of which nothing else is set: a text's
  // ops never become a full Op on their way in.
  Loaded Next(opset::Op& op, std::span<const opset::CompactOp>& compacts);
  // The ops ended because they would take more memory than the budget left.
  bool OverMemory() const { return over_memory_; }
  // After the last op: true when the columns were whole (each holding exactly the rows, the
  // values and the successors the ops read) and the ops were spent from `budget` as the checked
  // load spends them.
  bool Finish(budget::InputBudget& budget);

 private:
  static constexpr size_t kBlock = DeltaStream::kMaxFill;

  // The items of the columns that give every row one, for the rows [0, rows) of a block; the
  // rows from `whole` on lack an item of some column.
  struct Block {
    size_t rows = 0, whole = 0, at = 0;
    Streamed ids_stopped = Streamed::kItem;  // why the id actors ran short of kBlock rows
    // Every row's key string and mark name is null and no expand flag is set, as in a text:
    // those columns were read for the whole block.
    bool plain = false;
    std::array<uint64_t, kBlock> id_actor, obj_actor, obj_ctr, key_actor, action, value_meta,
        succ_count;
    std::array<int64_t, kBlock> id_ctr, key_ctr;
    std::array<bool, kBlock> has_id_actor, has_obj_actor, has_obj_ctr, has_key_actor, has_action,
        has_value_meta, has_succ_count, has_id_ctr, has_key_ctr, insert, expand;
  };
  // An op's value as stored: its metadata, when not null, and its bytes.
  struct Value {
    std::optional<uint64_t> meta;
    ByteView bytes;
  };
  // What a row gives besides its per-row items.
  struct Row {
    size_t index = 0;  // in the block
    opset::OpId id, elem;
    const std::optional<std::string>* key_str = nullptr;
    const std::optional<std::string>* mark_name = nullptr;
    Value value;
    uint64_t succs = 0;
    opset::OpId succ;  // the first, when there is one
  };

  // Reads the next block of rows; false when none is left (at the end or a fault).
  bool loadBlock();
  Loaded fail() {
    bad_ = bad_ || !ended_;
    return Loaded::kEnd;
  }
  bool spendMemory(uint64_t n);
  bool spendOps(uint64_t n) {
    if (n > ops_left_ - ops_used_) return false;
    ops_used_ += n;
    return true;
  }
  bool spendString(size_t n, uint64_t& total) {
    if (n == 0) return true;
    total += n;
    return strings_.SpendStringBytes(n).ok();
  }
  // Reads the row's key string, value, first successor and mark name; false at a fault.
  bool readRow(Row& row);
  // Takes the rows from the block's next on into compacts_ while each is an op the compact form
  // holds, in the object of the first (set in `op.obj`); returns how many. A row found to need a
  // full op once its successor is read waits in pending_row_. Only for a plain block.
  size_t takeCompacts(opset::Op& op);
  // Makes the row a full op in `op`.
  Loaded finishFull(const Row& row, opset::Op& op);
  opset::OpId idOf(size_t i) const {
    const Block& b = *block_;
    return b.has_id_actor[i] && b.has_id_ctr[i] ? opset::OpId{static_cast<uint64_t>(b.id_ctr[i]),
                                                              static_cast<uint32_t>(b.id_actor[i])}
                                                : opset::OpId{};
  }
  types::ObjId objOf(size_t i) const {
    const Block& b = *block_;
    return ObjIdFromColumns(b.has_obj_ctr[i] ? b.obj_ctr[i] : 0,
                            b.has_obj_actor[i] ? b.obj_actor[i] : 0);
  }
  // The row's element, for a sequence key.
  opset::OpId elemOf(size_t i) const {
    const Block& b = *block_;
    return ElemIdFromColumns(b.has_key_ctr[i] ? static_cast<uint64_t>(b.key_ctr[i]) : 0,
                             b.has_key_actor[i] ? b.key_actor[i] : 0);
  }
  // Reads the next successor entry.
  bool readSucc(opset::OpId& succ);
  // The row's action code; a null reads as 0.
  opset::Action actionOf(size_t i) const {
    const Block& b = *block_;
    return static_cast<opset::Action>(static_cast<uint8_t>(b.has_action[i] ? b.action[i] : 0));
  }
  // The row as the compact form holds it into `c`, when IsCompactable takes it; decided from the
  // columns, without the value decoded. Anything unusual is left to the full op.
  bool compactOf(const Row& row, opset::CompactOp& c) const;
  // The row as a full op.
  bool fullOf(const Row& row, opset::Op& op);

  const bool no_rows_;  // no id_actor column: the document has no ops
  ColumnStream<colstore::UInt64Packer> id_actor_;
  DeltaStream id_ctr_;
  ColumnStream<colstore::UInt64Packer> obj_actor_, obj_ctr_, key_actor_;
  DeltaStream key_ctr_;
  ColumnStream<colstore::StrPacker> key_str_;
  BoolStream insert_;
  ColumnStream<colstore::UInt64Packer> action_;
  ColumnStream<colstore::ValueMetaPacker> value_meta_;
  ByteView value_;
  ColumnStream<colstore::UInt64Packer> succ_count_, succ_actor_;
  DeltaStream succ_ctr_;
  ColumnStream<colstore::StrPacker> mark_name_;
  BoolStream expand_;
  std::unique_ptr<Block> block_ = std::make_unique<Block>();
  std::array<opset::CompactOp, kBlock> compacts_;
  bool pending_ = false;
  Row pending_row_;
  // Compact ops handed out but not yet taken by Next(Op&), of the object held_obj_.
  std::span<const opset::CompactOp> held_;
  size_t at_compact_ = 0;
  types::ObjId held_obj_;
  budget::InputBudget strings_;  // a scratch copy, for the string bytes alone
  const uint64_t ops_left_;
  uint64_t ops_used_ = 0;
  const uint64_t memory_left_;
  uint64_t memory_used_ = 0;
  bool over_memory_ = false;
  size_t value_at_ = 0;
  int64_t rows_ = 0;
  int64_t succs_ = 0;
  uint64_t key_bytes_ = 0, mark_bytes_ = 0;
  bool ended_ = false, bad_ = false;
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_OP_STREAM_H_
