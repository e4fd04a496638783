// ChangeColWriter: writes a document's change columns one change at a time and gives the columns
// written so far at any point, so that a document saved again and again writes only the changes
// added since its last save.
//
//   ChangeColWriter writer;
//   for (const ChangeRecord& r : records) writer.Add(r, row_of);   // row_of(hash) -> optional row
//   std::vector<RawColumn> cols = writer.Columns();                // as EncodeChangeCols gives
//   writer.Add(later, row_of);                                      // and on
//
// The columns are those EncodeChangeCols describes (op_columns.h). Copyable; used by one thread.
#ifndef TAVRY_CRDT_COLUMNAR_CHANGE_COLS_H_
#define TAVRY_CRDT_COLUMNAR_CHANGE_COLS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "crdt/columnar/change_rows.h"
#include "crdt/columnar/raw_columns.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::columnar {

class ChangeColWriter {
 public:
  // Appends the row of `record`. `row_of(hash)` gives the row a dependency names, or nullopt for
  // one that names none: it is left out of the indexes and the count alike.
  template <typename RowOf>
  void Add(const opset::ChangeRecord& record, RowOf&& row_of) {
    addFields(record.actor_idx, record.seq, record.max_op, record.time, record.message);
    uint64_t known = 0;
    for (const types::ChangeHash& dep : record.dep_hashes) {
      std::optional<uint64_t> row = row_of(dep);
      if (!row) continue;
      deps_index_.AppendValue(static_cast<int64_t>(*row));
      known++;
    }
    deps_count_.AppendValue(known);
    rows_++;
  }

  // Appends a loaded row, whose dependencies name rows already.
  void AddRow(const ChangeRow& row);

  // The columns of the rows added so far; none without rows. Adding may go on afterwards.
  std::vector<RawColumn> Columns() const { return ChangeColWriter(*this).Finish(); }
  std::vector<RawColumn> Finish() &&;

 private:
  void addFields(uint32_t actor_idx, uint64_t seq, uint64_t max_op, int64_t time,
                 std::string_view message);

  uint64_t rows_ = 0;
  encoding::RLEEncoder<uint64_t> actor_ = encoding::NewRLEEncoderUint64();
  encoding::DeltaEncoder seq_, max_op_, time_, deps_index_;
  encoding::RLEEncoder<std::string> message_ = encoding::NewRLEEncoderString();
  encoding::RLEEncoder<uint64_t> deps_count_ = encoding::NewRLEEncoderUint64();
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_CHANGE_COLS_H_
