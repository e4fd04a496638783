// A saved document's op columns loaded into column storage, and read back as ops.
//
//   TAVRY_ASSIGN_OR_RETURN(opset::OpSet ops, DecodeOps(parsed.op_columns, actors));
//
// Loading checks that every present column holds exactly the rows the document has (the item
// count of id_actor), that the value column holds exactly the bytes value_meta states, and that
// the successor columns hold exactly as many entries as succ_count adds up to; an absent column
// reads as nulls.
#ifndef TAVRY_CRDT_COLUMNAR_DOC_OPS_H_
#define TAVRY_CRDT_COLUMNAR_DOC_OPS_H_

#include <optional>
#include <string>
#include <vector>

#include "crdt/colstore/column_data.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/opset/op_set.h"

namespace tavry::crdt::columnar {

using colstore::ColumnData;

// One load's columns. `value` views the raw value column of the input, which must outlive this.
struct OpColumns {
  ColumnData<uint64_t> id_actor = colstore::NewUIntColumn();
  ColumnData<int64_t> id_ctr{colstore::DeltaCursorOps()};
  ColumnData<uint64_t> obj_actor = colstore::NewUIntColumn();
  ColumnData<uint64_t> obj_ctr = colstore::NewUIntColumn();
  ColumnData<uint64_t> key_actor = colstore::NewUIntColumn();
  ColumnData<int64_t> key_ctr{colstore::DeltaCursorOps()};
  ColumnData<std::string> key_str{colstore::StrCursorOps()};
  ColumnData<bool> insert{colstore::BoolCursorOps()};
  ColumnData<uint64_t> action = colstore::NewUIntColumn();
  ColumnData<std::string> mark_name{colstore::StrCursorOps()};
  ColumnData<bool> expand{colstore::BoolCursorOps()};
  ColumnData<uint64_t> value_meta{colstore::ValueMetaCursorOps()};
  ByteView value;
  ColumnData<uint64_t> succ_count = colstore::NewUIntColumn();
  ColumnData<uint64_t> succ_actor = colstore::NewUIntColumn();
  ColumnData<int64_t> succ_ctr{colstore::DeltaCursorOps()};

  int64_t Rows() const { return id_actor.Len(); }
};

// Errors: "loading <column>: %w" for the first column that does not load, in the order id_actor,
// id_ctr, obj_actor, obj_ctr, key_actor, key_ctr, key_str, insert, action, mark_name, expand,
// value_meta, value, succ_count, succ_actor, succ_ctr.
// The rows, then the successor entries, are spent from `budget` as soon as they are known; the
// overload without one gives the columns a budget of their own.
base::Result<OpColumns> LoadOpColumns(const RawColumns& columns, budget::InputBudget& budget);
base::Result<OpColumns> LoadOpColumns(const RawColumns& columns);

// A successor in a document's columns that names none of its ops: no change can have made it,
// so the columns are damaged.
inline const base::Error ErrUnknownSuccessor = base::Error::New("successor names no op");

// An op set of every op of a document's columns, actor numbers indexing `actors`. Errors:
// "loading op columns: %w", "op <row>: op id with counter 0" (ErrZeroOpId),
// "successor <c>@<a>: successor names no op" (ErrUnknownSuccessor).
// The ops and successors are spent from `budget` (LoadOpColumns) before any op is made; the
// overload without one gives the columns a budget of their own.
base::Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors,
                                     budget::InputBudget& budget);
base::Result<opset::OpSet> DecodeOps(const RawColumns& columns, std::vector<types::ActorId> actors);

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_DOC_OPS_H_
