// The op columns of documents and changes, and the change columns of a document: which columns
// exist, and how ops and change records are written into them and read back.
//
//   std::vector<RawColumn> cols = EncodeChangeOps(ops);          // change-local actor numbers
//   TAVRY_ASSIGN_OR_RETURN(std::vector<Op> back, DecodeChangeOps(parsed.op_columns));
//   std::vector<RawColumn> doc_cols = EncodeDocOps(op_set.AllOpsSorted());
//
// Columns (spec = id << 4 | type; never compressed when written). In a document every op is one
// row with successor columns; in a change with predecessor columns instead.
//   obj_actor 0x01  obj_ctr 0x02            the object (null for the root)
//   key_actor 0x11  key_ctr 0x13 (delta)    the element key (null for the head or a map key)
//   key_str 0x15                            the map key (null for an element key)
//   id_actor 0x21   id_ctr 0x23 (delta)     the op id
//   insert 0x34 (boolean)  action 0x42     value_meta 0x56  value 0x57 (raw bytes)
//   pred_count 0x70 pred_actor 0x71 pred_ctr 0x73 (delta)   changes only
//   succ_count 0x80 succ_actor 0x81 succ_ctr 0x83 (delta)   documents only
//   expand 0x94 (boolean)  mark_name 0xa5
// Change columns of a document, one row per change:
//   actor 0x01  seq 0x03  max_op 0x13  time 0x23 (all three delta)  message 0x35
//   deps_count 0x40  deps_index 0x43 (delta, row numbers)  extra_meta 0x56  extra_value 0x57
// Columns holding only nulls (or only false) are left out.
#ifndef TAVRY_CRDT_COLUMNAR_OP_COLUMNS_H_
#define TAVRY_CRDT_COLUMNAR_OP_COLUMNS_H_

#include <span>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"
#include "crdt/columnar/change_rows.h"
#include "crdt/columnar/raw_columns.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::columnar {

using opset::ChangeRecord;
using opset::Op;

inline constexpr ColumnSpec kObjActor{0x01}, kObjCtr{0x02};
inline constexpr ColumnSpec kKeyActor{0x11}, kKeyCtr{0x13}, kKeyStr{0x15};
inline constexpr ColumnSpec kIdActor{0x21}, kIdCtr{0x23};
inline constexpr ColumnSpec kInsert{0x34}, kAction{0x42};
inline constexpr ColumnSpec kValueMeta{0x56}, kValue{0x57};
inline constexpr ColumnSpec kPredCount{0x70}, kPredActor{0x71}, kPredCtr{0x73};
inline constexpr ColumnSpec kSuccCount{0x80}, kSuccActor{0x81}, kSuccCtr{0x83};
inline constexpr ColumnSpec kExpand{0x94}, kMarkName{0xa5};

inline constexpr ColumnSpec kChangeActor{0x01}, kChangeSeq{0x03}, kChangeMaxOp{0x13};
inline constexpr ColumnSpec kChangeTime{0x23}, kChangeMessage{0x35};
inline constexpr ColumnSpec kChangeDepsCount{0x40}, kChangeDepsIndex{0x43};
inline constexpr ColumnSpec kChangeExtraMeta{0x56}, kChangeExtraValue{0x57};

// Every column the op and change column readers read: only these are ever inflated.
inline constexpr ColumnSpec kOpColumnsRead[] = {
    kObjActor,  kObjCtr,    kKeyActor,  kKeyCtr, kKeyStr,    kIdActor,   kIdCtr,
    kInsert,    kAction,    kValueMeta, kValue,  kPredCount, kPredActor, kPredCtr,
    kSuccCount, kSuccActor, kSuccCtr,   kExpand, kMarkName};
inline constexpr ColumnSpec kChangeColumnsRead[] = {
    kChangeActor,   kChangeSeq,       kChangeMaxOp,    kChangeTime,
    kChangeMessage, kChangeDepsCount, kChangeDepsIndex};

// The most ops, and the most predecessors, one change may hold: far above a pasted book, far below
// what would exhaust memory. Run headers let a few bytes claim billions of rows; reading stops with
// "too many ops" rather than looping or allocating for them.
inline constexpr uint64_t kMaxChangeOps = uint64_t{1} << 22;

// Ids as the op columns store them, read the same way by the change and the document decoders.
// Counter 0 names no op: an object id with counter 0 is the root and an element id with counter 0
// the head, whatever actor is stored beside it, so that no second root or head can hide under
// another actor. An op whose own id has counter 0 is refused with ErrZeroOpId.
inline types::ObjId ObjIdFromColumns(uint64_t counter, uint64_t actor) {
  return counter == 0 ? types::kRootObjId
                      : types::ObjId{types::OpId{counter, static_cast<uint32_t>(actor)}};
}
inline types::OpId ElemIdFromColumns(uint64_t counter, uint64_t actor) {
  return ObjIdFromColumns(counter, actor).op_id;
}
inline const base::Error ErrZeroOpId = base::Error::New("op id with counter 0");

// A document's ops in canonical order, one row each, with successor columns. Never fails.
std::vector<RawColumn> EncodeDocOps(std::span<const Op> ops);

// A change's ops (change-local actor numbers, `pred` filled) with predecessor columns. Never fails.
std::vector<RawColumn> EncodeChangeOps(std::span<const Op> ops);

// The number of entries of an unsigned run-length column, read from its run headers alone, so
// that a few bytes claiming billions of entries are weighed before a single entry is walked.
// nullopt when the runs do not read (a reader entry by entry names the fault).
std::optional<uint64_t> CountEntries(ByteView data);

// CountEntries as a reader counting entries one by one up to `limit` would end: `n` is one past
// `limit` when there are more, `too_many` is set when it would reach kMaxChangeOps first, and
// nullopt is given when the runs do not read (the reader then names the fault).
struct ClaimedCount {
  uint64_t n = 0;
  bool too_many = false;
};
std::optional<ClaimedCount> CountClaimed(ByteView data, uint64_t limit);

// Reads a change's ops, one per entry of the action column; actor numbers stay change-local.
// Errors: "decoding action: %w", "decoding obj actor: %w", ... naming the entry being read, and
// "too many ops" past kMaxChangeOps ops or predecessors, "op <i>: op id with counter 0"
// (ErrZeroOpId).
// Ops and predecessors are spent from `budget`, ops and their memory (sizeof(Op) each,
// sizeof(OpId) a predecessor) before room is made for them; the overload without one gives the
// columns a budget of their own (ColumnBytes).
base::Result<std::vector<Op>> DecodeChangeOps(const RawColumns& columns,
                                              budget::InputBudget& budget);
base::Result<std::vector<Op>> DecodeChangeOps(const RawColumns& columns);
// The same ops handed to `visit` one at a time as they are read, spent from `budget` alike, so that
// a long change is never held whole beside what the caller makes of it; stops at the first error
// of either.
base::Result<void> VisitChangeOps(const RawColumns& columns, budget::InputBudget& budget,
                                  absl::FunctionRef<base::Result<void>(Op&)> visit);

// The change columns of a document: one row per record; `rows` maps a change hash to its row.
// A dependency that `rows` does not hold is left out of `deps_index` and `deps_count` alike, so
// that the count always matches the indexes written.
std::vector<RawColumn> EncodeChangeCols(
    std::span<const ChangeRecord> records,
    const absl::flat_hash_map<types::ChangeHash, uint64_t>& rows);

// Reads a document's change columns; the row count is the longest row column. Errors: "decoding
// change <column>: %w" around the column reader's error, "too many changes" past kMaxChangeOps rows
// or dependencies, "change dependency out of range" for a dependency naming no row.
// The rows are spent from `budget` before room is made for them, as in DecodeChangeOps.
base::Result<ChangeRows> DecodeChangeCols(const RawColumns& columns, budget::InputBudget& budget);
base::Result<ChangeRows> DecodeChangeCols(const RawColumns& columns);

// What a read of change columns hands each row to, for callers that need less than the rows.
class ChangeRowVisitor {
 public:
  virtual ~ChangeRowVisitor() = default;
  // The read will hand `rows` rows, counted and spent from the budget.
  virtual void Expect(uint64_t /*rows*/) {}
  // The next row; its views last until the call returns.
  virtual void Row(const ChangeRow& row) = 0;
  // The read starts over from the first row: the rows handed so far do not count.
  virtual void Restart() = 0;
};

// Reads the change columns exactly as DecodeChangeCols does, with its errors and its spending,
// handing the rows to `visitor` instead of keeping them. Gives the number of rows. After an error
// the rows handed are meaningless.
base::Result<uint64_t> VisitChangeCols(const RawColumns& columns, budget::InputBudget& budget,
                                       ChangeRowVisitor& visitor);

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_OP_COLUMNS_H_
