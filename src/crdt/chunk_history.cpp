#include "crdt/chunk_history.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "crdt/errors.h"

namespace tavry::crdt {

using columnar::ChangeRow;
using columnar::ChangeRows;
using columnar::RawColumn;
using opset::ChangeRecord;
using types::ChangeHash;

namespace {

// Sets depended[i] for each row i some row depends on (the table may run past the rows).
void markDepended(const ChangeRow& row, std::vector<bool>& depended) {
  for (uint32_t dep : row.deps) {
    // Dependencies name rows, fewer than kMaxChangeOps: the table stays small. It grows by
    // doubling, as each row of a long history names the one before it.
    if (dep >= depended.size()) {
      depended.resize(std::max<size_t>(size_t{dep} + 1, 2 * depended.size()), false);
    }
    depended[dep] = true;
  }
}

void raiseSeq(absl::flat_hash_map<uint32_t, uint64_t>& max_seq, uint32_t actor, uint64_t seq) {
  uint64_t& top = max_seq[actor];
  top = std::max(top, seq);
}

// What a loaded history needs of its rows before they are decoded.
class RowOutline : public columnar::ChangeRowVisitor {
 public:
  void Row(const ChangeRow& row) override {
    rows++;
    // A history's rows come by one actor after another: the highest sequence number of the
    // actor of the rows just read is kept aside until another actor's row comes.
    if (rows == 1 || row.actor_idx != actor_) {
      if (rows > 1) Finish();
      actor_ = row.actor_idx;
      top_ = 0;
    }
    top_ = std::max(top_, row.seq);
    markDepended(row, depended);
  }
  void Restart() override { *this = RowOutline(); }
  // Puts what is kept aside into max_seq, which holds every actor of the rows; called once the
  // rows are read.
  void Finish() {
    if (rows > 0) raiseSeq(max_seq, actor_, top_);
  }

  uint64_t rows = 0;
  absl::flat_hash_map<uint32_t, uint64_t> max_seq;
  std::vector<bool> depended;

 private:
  uint32_t actor_ = 0;
  uint64_t top_ = 0;
};

}  // namespace

ChunkHistory ChunkHistory::FromChunk(const storage::ParsedDocument& chunk,
                                     base::Result<ChangeRows> rows) {
  ChunkHistory h;
  for (const RawColumn& c : chunk.change_columns) {
    h.loaded_.push_back(RawColumn::Owned(c.spec, columnar::Bytes(c.data.begin(), c.data.end())));
  }
  if (!rows.ok()) {
    // The ops stand on their own; only what needs the history is refused later.
    h.damage_ = base::Error::WrapText(
        ErrDamagedHistory.Text() + ": decoding change columns: " + rows.error().Text(),
        ErrDamagedHistory, rows.error());
    return h;
  }
  h.rows_ = std::move(*rows);
  h.row_count_ = h.rows_.size();
  std::vector<bool> depended;
  for (const ChangeRow& row : h.rows_) {
    raiseSeq(h.max_seq_, row.actor_idx, row.seq);
    markDepended(row, depended);
  }
  h.MatchHeads(chunk, depended);
  h.IndexSeqs();
  return h;
}

ChunkHistory ChunkHistory::FromChunk(const storage::ParsedDocument& chunk,
                                     budget::InputBudget& budget) {
  RowOutline outline;
  base::Result<uint64_t> read = VisitChangeCols(chunk.change_columns, budget, outline);
  if (!read.ok()) return FromChunk(chunk, read.error());
  ChunkHistory h = FromChunk(chunk, ChangeRows());
  h.row_count_ = outline.rows;
  h.decoded_ = h.row_count_ == 0;
  outline.Finish();
  h.max_seq_ = std::move(outline.max_seq);
  h.MatchHeads(chunk, outline.depended);
  return h;
}

void ChunkHistory::MatchHeads(const storage::ParsedDocument& chunk,
                              const std::vector<bool>& depended) {
  head_rows_.clear();
  const auto& indices = chunk.head_indices;
  bool indexed =
      indices.size() == chunk.heads.size() &&
      std::all_of(indices.begin(), indices.end(), [&](uint64_t i) { return i < row_count_; });
  if (indexed) {
    for (size_t i = 0; i < chunk.heads.size(); i++) head_rows_[chunk.heads[i]] = indices[i];
    return;
  }
  std::vector<uint64_t> tips;
  for (uint64_t i = 0; i < row_count_; i++) {
    if (i >= depended.size() || !depended[i]) tips.push_back(i);
  }
  if (tips.size() == chunk.heads.size()) {
    for (size_t i = 0; i < tips.size(); i++) head_rows_[chunk.heads[i]] = tips[i];
  }
}

const ChangeRows& ChunkHistory::rows() {
  DecodeRows();
  return rows_;
}

void ChunkHistory::DecodeRows() {
  if (decoded_) return;
  decoded_ = true;
  // The columns gave exactly row_count_ rows at load; a budget of exactly that many reads
  // them again the same way.
  budget::BudgetCeilings ceilings;
  ceilings.rows = row_count_;
  budget::InputBudget budget(row_count_, ceilings);
  base::Result<ChangeRows> rows = DecodeChangeCols(loaded_, budget);
  assert(rows.ok() && rows->size() == row_count_);
  if (!rows.ok() || rows->size() != row_count_) {
    // Taken as damaged rather than as empty, so that no save writes the history without them.
    damage_ = ErrDamagedHistory;
    return;
  }
  rows_ = std::move(*rows);
  for (size_t i = 0; i < rows_.size(); i++) {
    uint32_t actor = rows_.ActorOf(i);
    if (actor < actor_map_.size() && actor_map_[actor] != actor)
      rows_.SetActor(i, actor_map_[actor]);
  }
  actor_map_ = {};
  IndexSeqs();
}

base::Result<void> ChunkHistory::Damage() const {
  if (damage_) return *damage_;
  return base::Ok();
}

std::optional<uint64_t> ChunkHistory::RowOf(const ChangeHash& hash) const {
  auto it = head_rows_.find(hash);
  if (it == head_rows_.end()) return std::nullopt;
  return it->second;
}

std::pair<uint32_t, uint64_t> ChunkHistory::SeqKeyOf(uint64_t row) const {
  return {rows_.ActorOf(row), rows_.SeqOf(row)};
}

std::optional<uint64_t> ChunkHistory::RowOfSeq(uint32_t actor, uint64_t seq) {
  DecodeRows();
  const std::pair<uint32_t, uint64_t> want{actor, seq};
  uint64_t row;
  if (seq_order_.empty()) {
    uint64_t below = rows_.size();
    for (row = 0; row < below;) {
      uint64_t mid = row + (below - row) / 2;
      if (SeqKeyOf(mid) < want) {
        row = mid + 1;
      } else {
        below = mid;
      }
    }
  } else {
    auto it = std::lower_bound(
        seq_order_.begin(), seq_order_.end(), want,
        [&](uint64_t r, const std::pair<uint32_t, uint64_t>& key) { return SeqKeyOf(r) < key; });
    row = it == seq_order_.end() ? rows_.size() : *it;
  }
  if (row == rows_.size() || SeqKeyOf(row) != want) return std::nullopt;
  return row;
}

void ChunkHistory::Name(const ChangeHash& hash, uint64_t row) {
  head_rows_[hash] = row;
  if (rows_indexed_) SetRowOf(hash, row);
}

void ChunkHistory::SetRowOf(const ChangeHash& hash, uint64_t row) {
  auto [it, fresh] = row_of_.try_emplace(hash, row);
  if (fresh ? unknown_deps_.contains(hash) : it->second != row) written_.reset();
  it->second = row;
}

void ChunkHistory::IndexSeqs() {
  seq_order_.clear();
  bool in_order = true;
  for (uint64_t i = 1; i < rows_.size() && in_order; i++)
    in_order = !(SeqKeyOf(i) < SeqKeyOf(i - 1));
  if (in_order) return;
  seq_order_.resize(rows_.size());
  std::iota(seq_order_.begin(), seq_order_.end(), 0);
  // Stable: of two rows claiming one actor and sequence number the earlier is found.
  std::stable_sort(seq_order_.begin(), seq_order_.end(),
                   [&](uint64_t a, uint64_t b) { return SeqKeyOf(a) < SeqKeyOf(b); });
}

uint64_t ChunkHistory::MaxSeqOf(uint32_t actor) const {
  auto it = max_seq_.find(actor);
  return it == max_seq_.end() ? 0 : it->second;
}

void ChunkHistory::RenumberActors(std::span<const uint32_t> new_index) {
  bool moved = false;
  for (uint32_t i = 0; i < new_index.size(); i++) moved = moved || new_index[i] != i;
  if (!moved) return;
  // Undecoded columns name actors by the old numbers too.
  if (damage_) renumbered_ = true;
  // The records were renumbered along with the rows.
  written_.reset();
  auto renumber = [&](uint32_t actor) {
    return actor < new_index.size() ? new_index[actor] : actor;
  };
  absl::flat_hash_map<uint32_t, uint64_t> max_seq;
  for (const auto& [actor, seq] : max_seq_) {
    if (renumber(actor) != actor) renumbered_ = true;
    raiseSeq(max_seq, renumber(actor), seq);
  }
  max_seq_ = std::move(max_seq);
  if (!decoded_) {
    for (uint32_t& to : actor_map_) to = renumber(to);
    for (size_t i = actor_map_.size(); i < new_index.size(); i++)
      actor_map_.push_back(new_index[i]);
    return;
  }
  for (size_t i = 0; i < rows_.size(); i++) {
    uint32_t actor = rows_.ActorOf(i);
    if (renumber(actor) != actor) rows_.SetActor(i, renumber(actor));
  }
  IndexSeqs();
}

base::Result<std::vector<RawColumn>> ChunkHistory::Encode(std::span<const ChangeRecord> records) {
  if (records.empty() && !renumbered_) return loaded_;
  DecodeRows();
  if (damage_) return *damage_;
  IndexRecords(records);
  WriteRecords(records);
  return written_->Columns();
}

void ChunkHistory::IndexRecords(std::span<const ChangeRecord> records) {
  bool extends =
      indexed_ <= records.size() && (indexed_ == 0 || records[indexed_ - 1].hash == last_indexed_);
  if (!rows_indexed_ || !extends) {
    row_of_ = head_rows_;
    indexed_ = 0;
    rows_indexed_ = true;
    written_.reset();
  }
  row_of_.reserve(row_of_.size() + records.size() - indexed_);
  for (; indexed_ < records.size(); indexed_++)
    SetRowOf(records[indexed_].hash, rows_.size() + indexed_);
  if (indexed_ > 0) last_indexed_ = records[indexed_ - 1].hash;
}

void ChunkHistory::WriteRecords(std::span<const ChangeRecord> records) {
  auto row_of = [&](const ChangeHash& dep) -> std::optional<uint64_t> {
    auto it = row_of_.find(dep);
    if (it != row_of_.end()) return it->second;
    unknown_deps_.insert(dep);
    return std::nullopt;
  };
  if (!written_) {
    written_.emplace();
    written_records_ = 0;
    unknown_deps_.clear();
    // A row names its dependencies by row already.
    for (const ChangeRow& row : rows_) written_->AddRow(row);
  }
  for (; written_records_ < records.size(); written_records_++) {
    written_->Add(records[written_records_], row_of);
  }
}

}  // namespace tavry::crdt
