// Changes leaving a document: the walk back from the heads, the changes since given heads in
// dependency order, the records' metadata and the op clock; and the header of one change read
// without any document.
#include "crdt/changes.h"

#include <algorithm>
#include <deque>

#include "crdt/doc.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

namespace {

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

void Doc::AddRecord(opset::ChangeRecord record) {
  record_index_[record.hash] = change_records_.size();
  change_records_.push_back(std::move(record));
}

const opset::ChangeRecord* Doc::RecordOf(const ChangeHash& hash) const {
  auto it = record_index_.find(hash);
  return it == record_index_.end() ? nullptr : &change_records_[it->second];
}

bool Doc::HasChangeHash(const ChangeHash& hash) const {
  return change_data_.contains(hash) || record_index_.contains(hash) ||
         history_.RowOf(hash).has_value();
}

std::vector<ChangeHash> Doc::ChangeHashesSince(const std::vector<ChangeHash>& since) const {
  absl::flat_hash_set<ChangeHash> stop(since.begin(), since.end());
  absl::flat_hash_set<ChangeHash> visited;
  std::deque<ChangeHash> queue(heads_.begin(), heads_.end());
  std::vector<ChangeHash> out;
  while (!queue.empty()) {
    ChangeHash hash = queue.front();
    queue.pop_front();
    if (stop.contains(hash) || !visited.insert(hash).second) continue;
    const opset::ChangeRecord* record = RecordOf(hash);
    if (record == nullptr) continue;
    out.push_back(hash);
    for (const ChangeHash& dep : record->dep_hashes) {
      if (!visited.contains(dep) && !stop.contains(dep)) queue.push_back(dep);
    }
  }
  return out;
}

std::vector<Bytes> Doc::ChangesSince(const std::vector<ChangeHash>& heads) const {
  std::vector<ChangeHash> found = ChangeHashesSince(heads);
  // Dependencies first, ties broken by the order the document acquired the changes; ordering the
  // found records by their position keeps the work linear in what is returned.
  std::vector<size_t> positions;
  positions.reserve(found.size());
  for (const ChangeHash& h : found) positions.push_back(record_index_.at(h));
  std::sort(positions.begin(), positions.end());
  absl::flat_hash_map<ChangeHash, size_t> slot;  // hash -> index into positions
  for (size_t i = 0; i < positions.size(); i++) slot[change_records_[positions[i]].hash] = i;
  std::vector<size_t> waiting(positions.size(), 0);
  std::vector<std::vector<size_t>> dependents(positions.size());
  for (size_t i = 0; i < positions.size(); i++) {
    for (const ChangeHash& dep : change_records_[positions[i]].dep_hashes) {
      auto it = slot.find(dep);
      if (it == slot.end()) continue;
      dependents[it->second].push_back(i);
      waiting[i]++;
    }
  }
  std::deque<size_t> ready;
  for (size_t i = 0; i < positions.size(); i++) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  std::vector<Bytes> out;
  out.reserve(positions.size());
  while (!ready.empty()) {
    size_t i = ready.front();
    ready.pop_front();
    auto data = change_data_.find(change_records_[positions[i]].hash);
    if (data != change_data_.end()) out.push_back(data->second);
    for (size_t d : dependents[i]) {
      if (--waiting[d] == 0) ready.push_back(d);
    }
  }
  return out;
}

std::vector<ChangeMeta> Doc::ChangeMetadata() const {
  std::vector<ChangeMeta> out;
  out.reserve(change_records_.size());
  for (const opset::ChangeRecord& r : change_records_) {
    out.push_back(
        ChangeMeta{.hash = r.hash, .time = r.time, .message = r.message, .deps = r.dep_hashes});
  }
  return out;
}

absl::flat_hash_map<std::string, uint64_t> Doc::OpClock() const {
  std::vector<uint64_t> max(actors_.size(), 0);
  op_set_.ForEachOpSorted([&](const opset::Op& op) {
    if (op.id.counter == 0 || op.id.actor_idx >= max.size()) return;
    max[op.id.actor_idx] = std::max(max[op.id.actor_idx], op.id.counter);
  });
  absl::flat_hash_map<std::string, uint64_t> out;
  for (size_t i = 0; i < max.size(); i++) {
    if (max[i] == 0) continue;
    const auto& bytes = actors_[i].Bytes();
    uint64_t& entry = out[std::string(bytes.begin(), bytes.end())];
    entry = std::max(entry, max[i]);
  }
  return out;
}

void Doc::UpdateHeadsAfterChange(const ChangeHash& hash, const std::vector<ChangeHash>& deps) {
  std::vector<ChangeHash> heads;
  heads.reserve(heads_.size() + 1);
  for (const ChangeHash& h : heads_) {
    if (std::find(deps.begin(), deps.end(), h) == deps.end()) heads.push_back(h);
  }
  if (std::find(heads.begin(), heads.end(), hash) == heads.end()) heads.push_back(hash);
  heads_ = std::move(heads);
}

}  // namespace tavry::crdt
