#include "crdt/columnar/change_cols.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "crdt/columnar/op_columns.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace tavry::crdt::columnar {

using base::Error;
using base::Result;
using encoding::DeltaDecoder;
using encoding::DeltaEncoder;
using encoding::RLEDecoder;
using encoding::RLEEncoder;

void ChangeColWriter::AddRow(const ChangeRow& row) {
  addFields(row.actor_idx, row.seq, row.max_op, row.time, row.message);
  for (uint32_t dep : row.deps) deps_index_.AppendValue(dep);
  deps_count_.AppendValue(row.deps.size());
  rows_++;
}

void ChangeColWriter::addFields(uint32_t actor_idx, uint64_t seq, uint64_t max_op, int64_t time,
                                std::string_view message) {
  actor_.AppendValue(actor_idx);
  seq_.AppendValue(static_cast<int64_t>(seq));
  max_op_.AppendValue(static_cast<int64_t>(max_op));
  time_.AppendValue(time);
  if (message.empty()) {
    message_.AppendNull();
  } else {
    message_.AppendValue(std::string(message));
  }
}

std::vector<RawColumn> ChangeColWriter::Finish() && {
  if (rows_ == 0) return {};
  ColumnCollector out;
  out.Add(kChangeActor, actor_.Finish());
  out.Add(kChangeSeq, seq_.Finish());
  out.Add(kChangeMaxOp, max_op_.Finish());
  out.Add(kChangeTime, time_.Finish());
  out.Add(kChangeMessage, message_.Finish());
  out.Add(kChangeDepsCount, deps_count_.Finish());
  out.Add(kChangeDepsIndex, deps_index_.Finish());
  return std::move(out).Finish();
}

std::vector<RawColumn> EncodeChangeCols(
    std::span<const ChangeRecord> records,
    const absl::flat_hash_map<types::ChangeHash, uint64_t>& rows) {
  ChangeColWriter writer;
  for (const ChangeRecord& r : records) {
    writer.Add(r, [&](const types::ChangeHash& dep) -> std::optional<uint64_t> {
      auto row = rows.find(dep);
      if (row == rows.end()) return std::nullopt;
      return row->second;
    });
  }
  return std::move(writer).Finish();
}

namespace {

const Error ErrTooManyChanges = Error::New("too many changes");

template <typename Decoder>
auto next(Decoder& d, const char* what) -> decltype(d.Next()) {
  auto v = d.Next();
  if (!v.ok()) return Error::Wrap(fmt::format("decoding change {}: ", what), v.error());
  return v;
}

// Entries of a column, counted without keeping them and refused past the cap. Counting stops one
// past `limit`, which the caller then refuses.
template <typename Decoder>
Result<uint64_t> countRows(ByteView data, Decoder d, const char* what, uint64_t limit) {
  // From the run headers when they read: a damaged count is not walked up to the limit.
  if (std::optional<ClaimedCount> c = CountClaimed(data, limit)) {
    if (c->too_many) return ErrTooManyChanges;
    return c->n;
  }
  uint64_t n = 0;
  while (!d.Done() && n <= limit) {
    if (n == kMaxChangeOps) return ErrTooManyChanges;
    TAVRY_RETURN_IF_ERROR(next(d, what));
    n++;
  }
  return n;
}

struct ChangeColReader {
  explicit ChangeColReader(const RawColumns& c)
      : actor(encoding::NewRLEDecoderUint64(c.FindData(kChangeActor))),
        seq(c.FindData(kChangeSeq)),
        max_op(c.FindData(kChangeMaxOp)),
        time(c.FindData(kChangeTime)),
        message(encoding::NewRLEDecoderString(c.FindData(kChangeMessage))),
        deps_count(encoding::NewRLEDecoderUint64(c.FindData(kChangeDepsCount))),
        deps_index(c.FindData(kChangeDepsIndex)),
        data{c.FindData(kChangeActor), c.FindData(kChangeSeq), c.FindData(kChangeMaxOp),
             c.FindData(kChangeTime), c.FindData(kChangeDepsCount)} {}

  Result<uint64_t> Rows(uint64_t limit) const {
    uint64_t rows = 0;
    for (auto n :
         {countRows(data[0], actor, "actor", limit), countRows(data[1], seq, "seq", limit),
          countRows(data[2], max_op, "max_op", limit), countRows(data[3], time, "time", limit),
          countRows(data[4], deps_count, "deps_count", limit)}) {
      if (!n.ok()) return n.error();
      rows = std::max(rows, *n);
    }
    return rows;
  }

  RLEDecoder<uint64_t> actor;
  DeltaDecoder seq, max_op, time;
  RLEDecoder<std::string> message;
  RLEDecoder<uint64_t> deps_count;
  DeltaDecoder deps_index;
  // The row columns Rows counts, in its order.
  std::array<ByteView, 5> data;
};

// Reads the next row into `out`; `deps` is scratch room for its dependencies.
Result<void> readRow(ChangeColReader& r, uint64_t rows, uint64_t& total_deps, ChangeRowVisitor& out,
                     std::vector<uint32_t>& deps) {
  TAVRY_ASSIGN_OR_RETURN(auto actor, next(r.actor, "actor"));
  TAVRY_ASSIGN_OR_RETURN(auto seq, next(r.seq, "seq"));
  TAVRY_ASSIGN_OR_RETURN(auto max_op, next(r.max_op, "max_op"));
  TAVRY_ASSIGN_OR_RETURN(auto time, next(r.time, "time"));
  TAVRY_ASSIGN_OR_RETURN(auto message, next(r.message, "message"));
  TAVRY_ASSIGN_OR_RETURN(auto count, next(r.deps_count, "deps_count"));
  uint64_t n = count.value_or(0);
  if (n > kMaxChangeOps - total_deps) return ErrTooManyChanges;
  total_deps += n;
  deps.clear();
  for (uint64_t i = 0; i < n; i++) {
    TAVRY_ASSIGN_OR_RETURN(auto dep, next(r.deps_index, "deps_index"));
    if (!dep || *dep < 0 || static_cast<uint64_t>(*dep) >= rows) {
      return Error::New("change dependency out of range");
    }
    // Rows are fewer than kMaxChangeOps, so a row number fits.
    deps.push_back(static_cast<uint32_t>(*dep));
  }
  out.Row({.actor_idx = static_cast<uint32_t>(actor.value_or(0)),
           .seq = static_cast<uint64_t>(seq.value_or(0)),
           .max_op = static_cast<uint64_t>(max_op.value_or(0)),
           .time = time.value_or(0),
           .message = message ? std::string_view(*message) : std::string_view(),
           .deps = deps});
  return base::Ok();
}

// The rows read in one pass, every column in step, while any row column has entries left; the
// checked read below counts the rows first and reads them again. Nullopt wherever the checked read
// would fail or find other rows: a decoding error, a missing or too high dependency, more rows
// than `rows_left` or than kMaxChangeOps, too many dependencies. The entries read are those the
// checked read reads, so both fail on the same columns. Rows go to `out` as they are read, before
// the outcome is known.
std::optional<uint64_t> readInOnePass(const RawColumns& columns, uint64_t rows_left,
                                      ChangeRowVisitor& out) {
  ChangeColReader r(columns);
  std::vector<uint32_t> deps;
  uint64_t rows = 0, total_deps = 0;
  int64_t highest_dep = -1;
  auto done = [&] {
    return r.actor.Done() && r.seq.Done() && r.max_op.Done() && r.time.Done() &&
           r.deps_count.Done();
  };
  for (; !done(); rows++) {
    if (rows >= rows_left || rows >= kMaxChangeOps) return std::nullopt;
    auto actor = r.actor.Next();
    auto seq = r.seq.Next();
    auto max_op = r.max_op.Next();
    auto time = r.time.Next();
    auto message = r.message.Next();
    auto count = r.deps_count.Next();
    if (!actor.ok() || !seq.ok() || !max_op.ok() || !time.ok() || !message.ok() || !count.ok()) {
      return std::nullopt;
    }
    uint64_t n = count->value_or(0);
    if (n > kMaxChangeOps - total_deps) return std::nullopt;
    total_deps += n;
    deps.clear();
    for (uint64_t i = 0; i < n; i++) {
      auto dep = r.deps_index.Next();
      if (!dep.ok() || !*dep || **dep < 0 || **dep >= int64_t{kMaxChangeOps}) return std::nullopt;
      highest_dep = std::max(highest_dep, **dep);
      deps.push_back(static_cast<uint32_t>(**dep));
    }
    out.Row({.actor_idx = static_cast<uint32_t>(actor->value_or(0)),
             .seq = static_cast<uint64_t>(seq->value_or(0)),
             .max_op = static_cast<uint64_t>(max_op->value_or(0)),
             .time = time->value_or(0),
             .message = *message ? std::string_view(**message) : std::string_view(),
             .deps = deps});
  }
  if (highest_dep >= 0 && static_cast<uint64_t>(highest_dep) >= rows) return std::nullopt;
  return rows;
}

// Keeps the rows read.
class RowKeeper : public ChangeRowVisitor {
 public:
  void Expect(uint64_t rows) override { rows_.Reserve(rows); }
  void Row(const ChangeRow& row) override { rows_.Add(row); }
  void Restart() override { rows_ = ChangeRows(); }
  ChangeRows Take() && {
    rows_.ShrinkToFit();
    return std::move(rows_);
  }

 private:
  ChangeRows rows_;
};

}  // namespace

Result<uint64_t> VisitChangeCols(const RawColumns& columns, budget::InputBudget& budget,
                                 ChangeRowVisitor& visitor) {
  // Rows claimed past what is left are refused from the run headers, before one is read.
  if (auto claimed = ChangeColReader(columns).Rows(budget.RowsLeft());
      claimed.ok() && *claimed > budget.RowsLeft()) {
    TAVRY_RETURN_IF_ERROR(budget.SpendRows(*claimed));
  }
  if (std::optional<uint64_t> rows = readInOnePass(columns, budget.RowsLeft(), visitor)) {
    TAVRY_RETURN_IF_ERROR(budget.SpendRows(*rows));
    return *rows;
  }
  visitor.Restart();
  ChangeColReader r(columns);
  TAVRY_ASSIGN_OR_RETURN(uint64_t rows, r.Rows(budget.RowsLeft()));
  TAVRY_RETURN_IF_ERROR(budget.SpendRows(rows));
  visitor.Expect(rows);
  uint64_t total_deps = 0;
  std::vector<uint32_t> deps;
  for (uint64_t i = 0; i < rows; i++) {
    TAVRY_RETURN_IF_ERROR(readRow(r, rows, total_deps, visitor, deps));
  }
  return rows;
}

Result<ChangeRows> DecodeChangeCols(const RawColumns& columns) {
  budget::InputBudget budget(ColumnBytes(columns));
  return DecodeChangeCols(columns, budget);
}

Result<ChangeRows> DecodeChangeCols(const RawColumns& columns, budget::InputBudget& budget) {
  RowKeeper keeper;
  TAVRY_RETURN_IF_ERROR(VisitChangeCols(columns, budget, keeper));
  return std::move(keeper).Take();
}

}  // namespace tavry::crdt::columnar
