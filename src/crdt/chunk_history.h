// The history a loaded document chunk carries. A document chunk holds its changes only as rows
// of its change columns, without hashes; the chunk's heads name the last of them. A document
// loaded from a chunk keeps those rows so that saving it again, after new changes, still writes
// the whole history with every dependency pointing at the right row. A loaded history keeps them
// as the columns it was loaded from, checked at load and decoded at the first read that needs
// the rows: most loaded documents are read and edited, never asked about their history.
//
//   ChunkHistory history = ChunkHistory::FromChunk(parsed, budget);
//   std::vector<RawColumn> cols = history.Encode(records);   // old rows, then the records
//
// Thread safety: none; it belongs to one document.
#ifndef TAVRY_CRDT_CHUNK_HISTORY_H_
#define TAVRY_CRDT_CHUNK_HISTORY_H_

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/result.h"
#include "crdt/budget/input_budget.h"
#include "crdt/columnar/change_cols.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/storage/document_chunk.h"

namespace tavry::crdt {

class ChunkHistory {
 public:
  // No history: Encode writes the records alone.
  ChunkHistory() = default;

  // The rows of a parsed document chunk, with its heads matched to rows: by the chunk's head
  // indexes when it has one for every head, else by the rows no other row depends on, in order.
  // `rows` is the chunk's change columns as the caller decoded them (DecodeChangeCols): an error
  // gives a damaged history, with no rows, the raw columns kept and Damage() telling why.
  static ChunkHistory FromChunk(const storage::ParsedDocument& chunk,
                                base::Result<columnar::ChangeRows> rows);
  // The same history, its rows read from the chunk's change columns (VisitChangeCols, spending
  // from `budget`) but kept undecoded until rows() or a read that needs them.
  static ChunkHistory FromChunk(const storage::ParsedDocument& chunk, budget::InputBudget& budget);

  bool empty() const { return row_count_ == 0 && !damage_; }
  uint64_t RowCount() const { return row_count_; }
  // ErrDamagedHistory wrapping the decoder's error ("decoding change columns: %w") when the
  // loaded change columns did not decode; Ok otherwise.
  base::Result<void> Damage() const;
  // The highest sequence number of `actor` among the rows; 0 when it has none.
  uint64_t MaxSeqOf(uint32_t actor) const;

  // Decodes the loaded columns on the first call.
  const columnar::ChangeRows& rows();
  // The row a change hash names (the chunk's heads and the changes named since), if any.
  std::optional<uint64_t> RowOf(const types::ChangeHash& hash) const;
  // The row of the change `seq` of `actor`, if the history holds it.
  std::optional<uint64_t> RowOfSeq(uint32_t actor, uint64_t seq);
  // Every hash that names a row.
  const absl::flat_hash_map<types::ChangeHash, uint64_t>& Named() const { return head_rows_; }
  // From now on `hash` names `row`. REQUIRES: row < RowCount().
  void Name(const types::ChangeHash& hash, uint64_t row);

  // Re-numbers the rows' actors: `new_index[old]` for indexes below its size.
  void RenumberActors(std::span<const uint32_t> new_index);

  // The change columns of the rows followed by `records`, whose dependencies on the chunk's heads
  // point at the heads' rows. While no record was added and no actor renumbered, the columns
  // exactly as they were loaded. The rows of the records and the columns written are
  // remembered, so a document saved again and again writes only the records added since:
  // `records` should extend those of the call before, unchanged but through RenumberActors;
  // other records are written afresh. Error: Damage(), once records were added to a damaged
  // history or its actors renumbered.
  base::Result<std::vector<columnar::RawColumn>> Encode(
      std::span<const opset::ChangeRecord> records);

 private:
  // Brings `row_of_` up to date with `records`.
  void IndexRecords(std::span<const opset::ChangeRecord> records);
  // row_of_[hash] = row, dropping the columns written when a row written would now name another
  // dependency row.
  void SetRowOf(const types::ChangeHash& hash, uint64_t row);
  // Brings `written_` up to date with the rows and `records`.
  void WriteRecords(std::span<const opset::ChangeRecord> records);

  // Matches the heads to rows; `depended[i]` tells whether a row depends on row i.
  void MatchHeads(const storage::ParsedDocument& chunk, const std::vector<bool>& depended);
  // Decodes the loaded columns into rows_ when they are not yet.
  void DecodeRows();
  // Orders the rows by (actor, seq) for RowOfSeq.
  void IndexSeqs();
  std::pair<uint32_t, uint64_t> SeqKeyOf(uint64_t row) const;

  columnar::ChangeRows rows_;
  uint64_t row_count_ = 0;
  // Until then the rows are only in loaded_, their actors to be renumbered by actor_map_ (an
  // actor at or past its end keeps its number).
  bool decoded_ = true;
  std::vector<uint32_t> actor_map_;
  // The highest sequence number of each actor the rows name.
  absl::flat_hash_map<uint32_t, uint64_t> max_seq_;
  std::optional<base::Error> damage_;
  // The rows by (actor, seq), the earlier row first among equal pairs; empty while the rows are
  // in that order themselves, as a history of one writer is.
  std::vector<uint64_t> seq_order_;
  absl::flat_hash_map<types::ChangeHash, uint64_t> head_rows_;
  // The row of each hash a record's dependency may name: the rows named (head_rows_), then the
  // first `indexed_` records, a later entry replacing an earlier one of the same hash. Loaded
  // rows name their dependencies by row and need no entry.
  absl::flat_hash_map<types::ChangeHash, uint64_t> row_of_;
  size_t indexed_ = 0;
  bool rows_indexed_ = false;
  types::ChangeHash last_indexed_{};  // the hash of record `indexed_ - 1`
  // The change columns of the rows and of the first `written_records_` records, while every
  // dependency in them still finds the row it found then; `unknown_deps_` holds the dependencies
  // that found none.
  std::optional<columnar::ChangeColWriter> written_;
  size_t written_records_ = 0;
  absl::flat_hash_set<types::ChangeHash> unknown_deps_;
  columnar::RawColumns loaded_;  // owned copies
  bool renumbered_ = false;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_CHUNK_HISTORY_H_
