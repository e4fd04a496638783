// Lists of raw columns: the column blocks of change and document chunks, before anything knows
// what the columns mean.
//
//   Reader r(body);
//   TAVRY_ASSIGN_OR_RETURN(RawColumns cols, ParseRawColumns(r));
//   ByteView actions = cols.FindData(kActionSpec);    // empty when the column is absent
//
// Byte form of a column block (all numbers unsigned LEB128):
//   count                 number of columns
//   count x (spec, len)   each column's spec as stored (deflate flag included) and stored length
//   data                  the stored bytes of every column, in metadata order, back to back
// In a change chunk the data follows the metadata at once; a document chunk has two metadata lists
// and then both data runs. Writers sort by normalized spec and never compress.
#ifndef TAVRY_CRDT_COLUMNAR_RAW_COLUMNS_H_
#define TAVRY_CRDT_COLUMNAR_RAW_COLUMNS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "crdt/budget/input_budget.h"
#include "crdt/columnar/spec.h"
#include "crdt/encoding/bytes.h"
#include "crdt/encoding/reader.h"

namespace tavry::crdt::columnar {

using base::Result;
using encoding::Bytes;
using encoding::ByteView;
using encoding::Reader;

// One column. `data` is either a view into the input it was read from (the caller keeps that input
// alive as long as the column) or a view of `owned`, a buffer the column shares ownership of
// (decompressed or freshly encoded bytes). Copies share the same bytes.
struct RawColumn {
  ColumnSpec spec;
  ByteView data;
  std::shared_ptr<const Bytes> owned;

  // A column holding its own copy of `bytes`.
  static RawColumn Owned(ColumnSpec spec, Bytes bytes);
  // A column viewing bytes owned elsewhere.
  static RawColumn View(ColumnSpec spec, ByteView bytes) { return RawColumn{spec, bytes, nullptr}; }
};

class RawColumns : public std::vector<RawColumn> {
 public:
  using std::vector<RawColumn>::vector;

  // The first column whose normalized spec equals `spec` normalized.
  const RawColumn* Find(ColumnSpec spec) const;
  // That column's data; empty when there is none.
  ByteView FindData(ColumnSpec spec) const;
};

// One metadata entry as stored, before its data is read.
struct ColumnMeta {
  ColumnSpec spec;
  int64_t length = 0;
};

// Reads a metadata list. Errors: "reading column count: %w", "reading column %d spec: %w",
// "reading column %d length: %w"; a count the remaining input cannot hold (each entry takes at
// least two bytes) is refused before any room is made: "reading column count %d: %w" around
// "unexpected end of data".
Result<std::vector<ColumnMeta>> ParseColumnMeta(Reader& r);

// Reads the data of `metas` in order, inflating the compressed columns that `read` names (their
// flag cleared) within `budget`; a compressed column nothing reads is kept as stored, deflate flag
// and all. Errors: "reading column %d data (%s, %d bytes): %w", "decompressing column %d (%s): %w".
Result<RawColumns> ReadColumnsData(Reader& r, const std::vector<ColumnMeta>& metas,
                                   std::span<const ColumnSpec> read, budget::InputBudget& budget);

// A metadata list followed at once by its data.
Result<RawColumns> ParseRawColumns(Reader& r, std::span<const ColumnSpec> read,
                                   budget::InputBudget& budget);

// Gathers freshly encoded columns into one shared buffer, leaving out empty ones, so that a block
// of columns costs one allocation rather than one per column.
class ColumnCollector {
 public:
  void Add(ColumnSpec spec, ByteView bytes);
  // The columns added, in order, viewing the shared buffer.
  std::vector<RawColumn> Finish() &&;

 private:
  struct Entry {
    ColumnSpec spec;
    size_t offset, length;
  };
  Bytes buffer_;
  std::vector<Entry> entries_;
};

// The stored bytes of all columns together: the size of input a budget for them stands for.
size_t ColumnBytes(const std::vector<RawColumn>& columns);

// A copy sorted ascending by normalized spec; the argument is unchanged.
std::vector<RawColumn> SortedColumns(const std::vector<RawColumn>& columns);

// Appends count, specs and lengths of `columns` sorted by normalized spec.
void AppendColumnMeta(Bytes& out, const std::vector<RawColumn>& columns);
// Appends the data of `columns` in the order given.
void AppendColumnData(Bytes& out, const std::vector<RawColumn>& columns);
// Metadata and data, both sorted by normalized spec.
void AppendRawColumns(Bytes& out, const std::vector<RawColumn>& columns);

// A column's bytes, owned elsewhere.
struct ColumnView {
  ColumnSpec spec;
  ByteView data;
};
// The same block as AppendRawColumns writes for the non-empty ones of `columns`, which are given
// sorted by normalized spec; nothing is copied on the way.
void AppendColumnBlock(Bytes& out, std::span<const ColumnView> columns);

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_RAW_COLUMNS_H_
