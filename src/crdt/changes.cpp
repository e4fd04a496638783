// Changes leaving a document: the walk back from the heads, the changes since given heads in
// dependency order, the records' metadata and the op clock; and the header of one change read
// without any document.
#include "crdt/changes.h"

#include <algorithm>
#include <deque>

#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

namespace {

// How many entries not yet indexed the lookups look through, and how many records a walk from
// the heads takes without the dependency rows.
constexpr size_t kRecentLookups = 64;

// The hash is taken over the body alone and handed to the parser, so both public readers below
// report failures under one prefix.
base::Result<storage::ParsedChange> parseHeader(ByteView change) {
  ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, change);
  return base::Prefixed("parsing change header: ", storage::ParseChangeChunk(change, hash));
}

}  // namespace

base::Result<ChangeMeta> ParseChangeHeader(ByteView change) {
  TAVRY_ASSIGN_OR_RETURN(storage::ParsedChange c, parseHeader(change));
  return ChangeMeta{.hash = c.hash, .time = c.timestamp, .message = c.message, .deps = c.deps};
}

base::Result<std::pair<ActorId, uint64_t>> ChangeOrigin(ByteView change) {
  TAVRY_ASSIGN_OR_RETURN(storage::ParsedChange c, parseHeader(change));
  return std::make_pair(ActorId(c.actor), c.start_op);
}

// With own_document unset, only the memory ceiling is replaced and the other ceilings keep their
// defaults.
budget::InputBudget ApplyBudget(const ApplyOptions& options, uint64_t given_bytes) {
  budget::BudgetCeilings ceilings{.memory_bytes = options.memory_budget};
  if (options.own_document) ceilings = budget::OwnCeilings(given_bytes, options.memory_budget);
  // Set after the own-document branch, which replaces the whole struct, so that it holds for both
  // kinds of caller. The budget can then start from zero input bytes.
  ceilings.bound_by_input = false;
  return budget::InputBudget(0, ceilings);
}

// Catches up with the records appended since the last call, so a run of calls costs one insertion
// per record. Of two records with one hash the later row wins.
const absl::flat_hash_map<ChangeHash, size_t>& Doc::State::RecordIndex() {
  for (; indexed_records_ < change_records.size(); indexed_records_++) {
    const ChangeHash& hash = change_records[indexed_records_].hash;
    bool fresh = record_index_.insert_or_assign(hash, indexed_records_).second;
    // Rows already resolved in deps_ are wrong in two cases: a repeated hash now names a later
    // row, or a dependency stored as kNoRecord has just arrived. Deps() then rebuilds from the
    // first record.
    if (!fresh || unresolved_.contains(hash)) deps_stale_ = true;
  }
  return record_index_;
}

// The dependencies of record i are rows[first[i]] up to, not including, rows[first[i + 1]].
// Records with 0, 1 and 2 dependencies give first = {0, 0, 1, 3}.
const Doc::State::RecordDeps& Doc::State::Deps() {
  // Must come before the staleness test, since indexing is what sets deps_stale_.
  const auto& index = RecordIndex();
  if (deps_stale_) {
    deps_ = RecordDeps();
    unresolved_.clear();
    deps_stale_ = false;
  }
  // first holds one entry more than the records done, so its size less one is the next record to
  // add.
  for (size_t i = deps_.first.size() - 1; i < change_records.size(); i++) {
    for (const ChangeHash& dep : change_records[i].dep_hashes) {
      auto it = index.find(dep);
      if (it == index.end()) unresolved_.insert(dep);
      deps_.rows.push_back(it == index.end() ? kNoRecord : it->second);
    }
    deps_.first.push_back(deps_.rows.size());
  }
  return deps_;
}

// Three answers: a row, kNoRecord when the hash is surely absent, and nullopt when too many
// records are unindexed to tell. It never extends the index, which lets a short walk avoid that
// cost.
std::optional<size_t> Doc::State::FindRecentRecord(const ChangeHash& hash) const {
  const size_t end = change_records.size();
  const size_t stop = end - std::min(end - indexed_records_, kRecentLookups);
  // Newest first, so a repeated hash gives the same row as the index would.
  for (size_t i = end; i-- > stop;) {
    if (change_records[i].hash == hash) return i;
  }
  // With 100 records and none indexed, the scan covers rows 99 to 36 and rows 0 to 35 stay
  // unchecked, so the answer is unknown. With 80 indexed, it covers all 20 new rows and the index
  // settles the rest.
  if (stop != indexed_records_) return std::nullopt;
  auto it = record_index_.find(hash);
  return it == record_index_.end() ? kNoRecord : it->second;
}

size_t Doc::State::FindRecord(const ChangeHash& hash) {
  if (std::optional<size_t> recent = FindRecentRecord(hash)) return *recent;
  const auto& index = RecordIndex();
  auto it = index.find(hash);
  return it == index.end() ? kNoRecord : it->second;
}

// The pointer leads into new_bodies_ or change_data_, so use it before a body is added or the two
// are merged.
const Bytes* Doc::State::FindBody(const ChangeHash& hash) {
  const size_t stop = new_bodies_.size() - std::min(new_bodies_.size(), kRecentLookups);
  for (size_t i = new_bodies_.size(); i-- > stop;) {
    if (new_bodies_[i].first == hash) return &new_bodies_[i].second;
  }
  // When the scan reached the first new body, the map can be read as it stands; otherwise the new
  // bodies are merged into it first.
  const auto& data = stop == 0 ? change_data_ : ChangeData();
  auto it = data.find(hash);
  return it == data.end() ? nullptr : &it->second;
}

// Gives the same hashes in the same order as the full walk in ChangeHashesSince, or nullopt when
// the walk grows past kRecentLookups records or meets a hash it can't settle.
std::optional<std::vector<ChangeHash>> Doc::State::RecentHashesSince(
    const std::vector<ChangeHash>& since) {
  std::vector<size_t> queue;
  bool known = true;
  auto reach = [&](const ChangeHash& hash) {
    if (!known || std::find(since.begin(), since.end(), hash) != since.end()) return;
    std::optional<size_t> row = FindRecentRecord(hash);
    if (!row) known = false;
    // A hash known to have no record is passed over, while an unsettled one has already ended the
    // walk through `known`.
    if (!row || *row == kNoRecord || std::find(queue.begin(), queue.end(), *row) != queue.end()) {
      return;
    }
    queue.push_back(*row);
  };
  for (const ChangeHash& head : heads) reach(head);
  std::vector<ChangeHash> out;
  for (size_t next = 0; next < queue.size(); next++) {
    if (!known || queue.size() > kRecentLookups) return std::nullopt;
    const opset::ChangeRecord& record = change_records[queue[next]];
    out.push_back(record.hash);
    for (const ChangeHash& dep : record.dep_hashes) reach(dep);
  }
  // The last record's dependencies are reached after the loop's own test, so the flag is tested
  // once more.
  if (!known) return std::nullopt;
  return out;
}

// A newer body replaces an older one under the same hash, matching the backward scan in FindBody.
absl::flat_hash_map<ChangeHash, Bytes>& Doc::State::ChangeData() {
  for (auto& [hash, body] : new_bodies_) change_data_.insert_or_assign(hash, std::move(body));
  new_bodies_.clear();
  return change_data_;
}

void Doc::State::AddBody(const ChangeHash& hash, Bytes body) {
  new_bodies_.emplace_back(hash, std::move(body));
}

void Doc::AddRecord(opset::ChangeRecord record) { s_->change_records.push_back(std::move(record)); }

// The pointer is into change_records and doesn't outlive the next AddRecord.
const opset::ChangeRecord* Doc::RecordOf(const ChangeHash& hash) const {
  size_t row = s_->FindRecord(hash);
  return row == State::kNoRecord ? nullptr : &s_->change_records[row];
}

// A change inside a loaded chunk is found only if its hash has been tied to a history row.
bool Doc::HasNamedChange(const ChangeHash& hash) const {
  return s_->FindBody(hash) != nullptr || s_->FindRecord(hash) != State::kNoRecord ||
         s_->history.RowOf(hash).has_value();
}

std::vector<ChangeHash> Doc::ChangeHashesSince(const std::vector<ChangeHash>& since) const {
  if (std::optional<std::vector<ChangeHash>> near = s_->RecentHashesSince(since)) return *near;
  const State::RecordDeps& deps = s_->Deps();
  const auto& index = s_->RecordIndex();
  const std::vector<opset::ChangeRecord>& records = s_->change_records;
  // Breadth first from the heads, each record queued once, by its place: a peer far behind
  // walks most of a long history on every message.
  std::vector<bool> stop(records.size(), false), queued(records.size(), false);
  // A hash without a record stops nothing, so the result may include changes the asker already
  // has.
  for (const ChangeHash& hash : since) {
    if (auto it = index.find(hash); it != index.end()) stop[it->second] = true;
  }
  std::vector<size_t> queue;
  // A stopped record isn't walked through, but its ancestors are still returned when another path
  // reaches them.
  auto reach = [&](size_t row) {
    if (row == State::kNoRecord || stop[row] || queued[row]) return;
    queued[row] = true;
    queue.push_back(row);
  };
  for (const ChangeHash& head : s_->heads) {
    if (auto it = index.find(head); it != index.end()) reach(it->second);
  }
  std::vector<ChangeHash> out;
  for (size_t next = 0; next < queue.size(); next++) {
    size_t row = queue[next];
    out.push_back(records[row].hash);
    for (size_t k = deps.first[row]; k < deps.first[row + 1]; k++) reach(deps.rows[k]);
  }
  return out;
}

std::vector<Bytes> Doc::ChangesSince(const std::vector<ChangeHash>& heads) const {
  std::vector<ChangeHash> found = ChangeHashesSince(heads);
  // Dependencies first, ties broken by the order the document acquired the changes; ordering the
  // found records by their position keeps the work linear in what is returned.
  std::vector<size_t> positions;
  positions.reserve(found.size());
  for (const ChangeHash& h : found) positions.push_back(s_->FindRecord(h));
  std::sort(positions.begin(), positions.end());
  absl::flat_hash_map<ChangeHash, size_t> slot;  // hash -> index into positions
  for (size_t i = 0; i < positions.size(); i++) slot[s_->change_records[positions[i]].hash] = i;
  std::vector<size_t> waiting(positions.size(), 0);
  std::vector<std::vector<size_t>> dependents(positions.size());
  for (size_t i = 0; i < positions.size(); i++) {
    for (const ChangeHash& dep : s_->change_records[positions[i]].dep_hashes) {
      auto it = slot.find(dep);
      // A dependency outside the result will never be released here, so counting it would hold the
      // change back for good.
      if (it == slot.end()) continue;
      dependents[it->second].push_back(i);
      waiting[i]++;
    }
  }
  std::deque<size_t> ready;
  // If 1 depends on 0 and 3 on 2, ready starts as 0, 2 and the output order is 0, 2, 1, 3.
  for (size_t i = 0; i < positions.size(); i++) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  std::vector<Bytes> out;
  out.reserve(positions.size());
  while (!ready.empty()) {
    size_t i = ready.front();
    ready.pop_front();
    // A record without a stored body yields no bytes but still releases its dependents below.
    if (const Bytes* body = s_->FindBody(s_->change_records[positions[i]].hash)) {
      out.push_back(*body);
    }
    for (size_t d : dependents[i]) {
      if (--waiting[d] == 0) ready.push_back(d);
    }
  }
  return out;
}

std::vector<ChangeMeta> Doc::ChangeMetadata() const {
  std::vector<ChangeMeta> out;
  out.reserve(s_->change_records.size());
  for (const opset::ChangeRecord& r : s_->change_records) {
    out.push_back(
        ChangeMeta{.hash = r.hash, .time = r.time, .message = r.message, .deps = r.dep_hashes});
  }
  return out;
}

// Taken from the ops themselves, not the change records: ops (4, 0), (7, 0) and (2, 1) give 7 for
// actor 0 and 2 for actor 1. Actors without a counted op are left out.
absl::flat_hash_map<std::string, uint64_t> Doc::OpClock() const {
  std::vector<uint64_t> max(s_->actors.size(), 0);
  s_->op_set.ForEachOpSorted([&](const opset::Op& op) {
    if (op.id.counter == 0 || op.id.actor_idx >= max.size()) return;
    max[op.id.actor_idx] = std::max(max[op.id.actor_idx], op.id.counter);
  });
  absl::flat_hash_map<std::string, uint64_t> out;
  for (size_t i = 0; i < max.size(); i++) {
    if (max[i] == 0) continue;
    const auto& bytes = s_->actors[i].Bytes();
    uint64_t& entry = out[std::string(bytes.begin(), bytes.end())];
    // Two table entries with equal actor bytes share one key, which keeps the higher counter.
    entry = std::max(entry, max[i]);
  }
  return out;
}

// Only heads the change names directly are replaced: heads {A, B} and a change C on A give {B, C}.
void Doc::UpdateHeadsAfterChange(const ChangeHash& hash, const std::vector<ChangeHash>& deps) {
  std::vector<ChangeHash> heads;
  heads.reserve(s_->heads.size() + 1);
  for (const ChangeHash& h : s_->heads) {
    if (std::find(deps.begin(), deps.end(), h) == deps.end()) heads.push_back(h);
  }
  // Keeps a hash that is already a head from being listed twice.
  if (std::find(heads.begin(), heads.end(), hash) == heads.end()) heads.push_back(hash);
  s_->heads = std::move(heads);
}

}  // namespace tavry::crdt
