/*
 * Turns a stored column block into RawColumn entries and entries back into bytes. Reading takes
 * two steps on one Reader, metadata first and then data, so the data must be consumed in metadata
 * order. Columns come back either as views of the input or as owners of their inflated bytes.
 * Writing works on sorted copies that share those bytes, and ColumnCollector builds such lists
 * from encoded data. Lookup, selection and sorting compare normalized specs.
 */
#include "crdt/columnar/raw_columns.h"

#include <fmt/format.h>

#include <algorithm>

#include "crdt/encoding/leb128.h"

namespace tavry::crdt::columnar {

using base::Error;

RawColumn RawColumn::Owned(ColumnSpec spec, Bytes bytes) {
  auto owned = std::make_shared<const Bytes>(std::move(bytes));
  // The view points into the vector that the shared_ptr keeps on the heap, so it stays valid when
  // `owned` is moved into the column and when the column is copied.
  ByteView view(*owned);
  return RawColumn{spec, view, std::move(owned)};
}

void ColumnCollector::Add(ColumnSpec spec, ByteView bytes) {
  if (bytes.empty()) return;
  // Entries hold offsets rather than views because the insert below may reallocate the buffer.
  // After adding 2 bytes and then 3, the entries are (0, 2) and (2, 3).
  entries_.push_back(Entry{spec, buffer_.size(), bytes.size()});
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Moves the buffer into shared ownership before cutting any view, so no later growth can move the
// bytes. The whole buffer lives until the last column cut from it is gone.
std::vector<RawColumn> ColumnCollector::Finish() && {
  auto owned = std::make_shared<const Bytes>(std::move(buffer_));
  std::vector<RawColumn> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    out.push_back(RawColumn{e.spec, ByteView(*owned).subspan(e.offset, e.length), owned});
  }
  return out;
}

// The result points into this vector, so adding or removing columns can invalidate it.
const RawColumn* RawColumns::Find(ColumnSpec spec) const {
  for (const RawColumn& c : *this) {
    if (c.spec.Normalized() == spec.Normalized()) return &c;
  }
  return nullptr;
}

// An absent column and a present but empty one give the same result here; Find tells them apart.
ByteView RawColumns::FindData(ColumnSpec spec) const {
  const RawColumn* c = Find(spec);
  return c ? c->data : ByteView();
}

Result<std::vector<ColumnMeta>> ParseColumnMeta(Reader& r) {
  auto count = r.ReadULEB128();
  if (!count.ok()) return Error::Wrap("reading column count: ", count.error());
  // Halving the remaining size avoids the overflow that doubling the count could cause. With one
  // byte left the limit is 0, so a count of 1 is refused; with two bytes left it passes.
  if (*count > r.Remaining() / 2) {
    return Error::Wrap(fmt::format("reading column count {}: ", *count),
                       encoding::ErrUnexpectedEnd);
  }
  std::vector<ColumnMeta> metas;
  metas.reserve(*count);
  for (uint64_t i = 0; i < *count; i++) {
    auto spec = r.ReadULEB128();
    if (!spec.ok()) return Error::Wrap(fmt::format("reading column {} spec: ", i), spec.error());
    auto length = r.ReadULEB128();
    if (!length.ok())
      return Error::Wrap(fmt::format("reading column {} length: ", i), length.error());
    // A spec wider than 32 bits or a length past int64 cannot name a real column; they keep their
    // low bits and large length so that the data read below fails with the usual message.
    metas.push_back(ColumnMeta{ColumnSpec(static_cast<uint32_t>(*spec)),
                               static_cast<int64_t>(std::min<uint64_t>(*length, INT64_MAX))});
  }
  return metas;
}

Result<RawColumns> ReadColumnsData(Reader& r, const std::vector<ColumnMeta>& metas,
                                   std::span<const ColumnSpec> read, budget::InputBudget& budget) {
  RawColumns columns;
  columns.reserve(metas.size());
  for (size_t i = 0; i < metas.size(); i++) {
    const ColumnMeta& meta = metas[i];
    // Even a column nobody wants has its bytes read, because that moves the reader to the start of
    // the next column.
    auto data = r.ReadBytes(meta.length);
    if (!data.ok()) {
      return Error::Wrap(fmt::format("reading column {} data ({}, {} bytes): ", i,
                                     meta.spec.String(), meta.length),
                         data.error());
    }
    bool wanted = std::any_of(read.begin(), read.end(), [&](ColumnSpec s) {
      return s.Normalized() == meta.spec.Normalized();
    });
    // A plain column is kept as a view whether wanted or not. Only a column that is both
    // compressed and wanted is charged to the inflate budget.
    if (!meta.spec.Deflate() || !wanted) {
      columns.push_back(RawColumn::View(meta.spec, *data));
      continue;
    }
    auto inflated = budget.Inflate(*data);
    if (!inflated.ok()) {
      return Error::Wrap(fmt::format("decompressing column {} ({}): ", i, meta.spec.String()),
                         inflated.error());
    }
    // The spec loses its deflate flag together with the compression, so a later write describes
    // the plain bytes correctly.
    columns.push_back(RawColumn::Owned(meta.spec.Inflated(), std::move(inflated).value()));
  }
  return columns;
}

Result<RawColumns> ParseRawColumns(Reader& r, std::span<const ColumnSpec> read,
                                   budget::InputBudget& budget) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ColumnMeta> metas, ParseColumnMeta(r));
  return ReadColumnsData(r, metas, read, budget);
}

size_t ColumnBytes(const std::vector<RawColumn>& columns) {
  size_t n = 0;
  for (const RawColumn& c : columns) n += c.data.size();
  return n;
}

std::vector<RawColumn> SortedColumns(const std::vector<RawColumn>& columns) {
  std::vector<RawColumn> sorted = columns;
  // Stability matters when two specs differ only in the deflate flag: they compare equal, keep
  // their order, and Find still meets the same one first.
  std::stable_sort(sorted.begin(), sorted.end(), [](const RawColumn& a, const RawColumn& b) {
    return a.spec.Normalized().Raw() < b.spec.Normalized().Raw();
  });
  return sorted;
}

namespace {

// Columns of either kind, RawColumn or ColumnView; with `skip_empty` the empty ones are left out.
template <typename Column>
void appendMeta(Bytes& out, std::span<const Column> sorted, bool skip_empty) {
  auto skipped = [&](const Column& c) { return skip_empty && c.data.empty(); };
  // The count is written ahead of the entries, so the columns to be left out have to be counted in
  // a pass of their own.
  size_t left_out = std::count_if(sorted.begin(), sorted.end(), skipped);
  encoding::AppendULEB128(out, sorted.size() - left_out);
  for (const Column& c : sorted) {
    if (skipped(c)) continue;
    encoding::AppendULEB128(out, c.spec.Raw());
    encoding::AppendULEB128(out, c.data.size());
  }
}

template <typename Column>
void appendData(Bytes& out, std::span<const Column> columns) {
  for (const Column& c : columns) out.insert(out.end(), c.data.begin(), c.data.end());
}

}  // namespace

void AppendColumnMeta(Bytes& out, const std::vector<RawColumn>& columns) {
  std::vector<RawColumn> sorted = SortedColumns(columns);
  appendMeta<RawColumn>(out, sorted, /*skip_empty=*/false);
}

// No sorting happens here, while AppendColumnMeta sorts. Pass columns already in SortedColumns
// order, or the lengths will not line up with the data.
void AppendColumnData(Bytes& out, const std::vector<RawColumn>& columns) {
  appendData<RawColumn>(out, columns);
}

void AppendRawColumns(Bytes& out, const std::vector<RawColumn>& columns) {
  std::vector<RawColumn> sorted = SortedColumns(columns);
  appendMeta<RawColumn>(out, sorted, /*skip_empty=*/false);
  appendData<RawColumn>(out, sorted);
}

// The order is not checked. Empty columns need no skipping in the data pass, since they add no
// bytes. The template argument is deduced here because the parameter is already a span; the vector
// callers above must name it.
void AppendColumnBlock(Bytes& out, std::span<const ColumnView> columns) {
  appendMeta(out, columns, /*skip_empty=*/true);
  appendData(out, columns);
}

}  // namespace tavry::crdt::columnar
