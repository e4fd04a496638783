// Reads of the document as it stood at earlier heads, and views at such heads.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <deque>

#include "crdt/doc.h"
#include "crdt/errors.h"

namespace tavry::crdt {

opset::Clock Doc::ClockAt(const std::vector<ChangeHash>& heads) const {
  if (heads.empty()) return opset::Clock();
  absl::flat_hash_map<ChangeHash, const opset::ChangeRecord*> by_hash;
  for (const opset::ChangeRecord& record : change_records_) by_hash[record.hash] = &record;
  // Records name their author by its index in the actor table; an index outside the table
  // names no actor of this document, and must not size the clock.
  std::vector<uint64_t> max_counter(1, 0);
  absl::flat_hash_set<ChangeHash> visited;
  std::deque<ChangeHash> queue(heads.begin(), heads.end());
  while (!queue.empty()) {
    ChangeHash hash = queue.front();
    queue.pop_front();
    if (!visited.insert(hash).second) continue;
    auto it = by_hash.find(hash);
    if (it == by_hash.end()) continue;
    const opset::ChangeRecord& record = *it->second;
    if (record.actor_idx < actors_.size()) {
      if (record.actor_idx >= max_counter.size()) max_counter.resize(record.actor_idx + 1, 0);
      max_counter[record.actor_idx] = std::max(max_counter[record.actor_idx], record.max_op);
    }
    for (const ChangeHash& dep : record.dep_hashes) {
      if (!visited.contains(dep)) queue.push_back(dep);
    }
  }
  return opset::Clock(std::move(max_counter));
}

base::Result<ValueWithId> Doc::GetAt(ObjId obj, const Prop& prop,
                                     const std::vector<ChangeHash>& heads) const {
  return View(heads).Get(obj, prop);
}

std::vector<ValueWithId> Doc::GetAllAt(ObjId obj, const Prop& prop,
                                       const std::vector<ChangeHash>& heads) const {
  return View(heads).GetAll(obj, prop);
}

std::vector<std::string> Doc::KeysAt(ObjId obj, const std::vector<ChangeHash>& heads) const {
  return op_set_.KeysAt(obj, ClockAt(heads));
}

uint64_t Doc::LengthAt(ObjId obj, const std::vector<ChangeHash>& heads) const {
  base::Result<ObjType> type = op_set_.GetObjType(obj);
  if (!type.ok()) return 0;
  opset::Clock clock = ClockAt(heads);
  if (types::IsSequence(*type)) return op_set_.ListLenAt(obj, clock);
  return op_set_.KeysAt(obj, clock).size();
}

base::Result<std::string> Doc::TextAt(ObjId obj, const std::vector<ChangeHash>& heads) const {
  return View(heads).Text(obj);
}

void Doc::MapRangeAt(
    ObjId obj, const std::vector<ChangeHash>& heads,
    absl::FunctionRef<bool(const std::string& key, const Value& value)> visit) const {
  opset::Clock clock = ClockAt(heads);
  for (const std::string& key : op_set_.KeysAt(obj, clock)) {
    std::optional<opset::OpValue> found = op_set_.GetAt(obj, MapProp(key), clock);
    if (!found) continue;
    if (!visit(key, found->value)) return;
  }
}

void Doc::ListItemsAt(ObjId obj, const std::vector<ChangeHash>& heads,
                      absl::FunctionRef<bool(uint64_t index, const Value& value)> visit) const {
  std::vector<opset::ListElement> elements = op_set_.VisibleListElementsAt(obj, ClockAt(heads));
  for (uint64_t i = 0; i < elements.size(); i++) {
    if (!visit(i, elements[i].op->ToValue())) return;
  }
}

class View Doc::View(const std::vector<ChangeHash>& heads) const {
  return crdt::View(this, ClockAt(heads));
}

base::Result<ValueWithId> View::Get(ObjId obj, const Prop& prop) const {
  std::optional<opset::OpValue> found = doc_->op_set_.GetAt(obj, prop, clock_);
  if (!found) return ErrNotFound;
  return ValueWithId{std::move(found->value), doc_->ExIdOf(found->id)};
}

std::vector<ValueWithId> View::GetAll(ObjId obj, const Prop& prop) const {
  std::vector<ValueWithId> out;
  for (opset::OpValue& v : doc_->op_set_.GetAllAt(obj, prop, clock_)) {
    out.push_back(ValueWithId{std::move(v.value), doc_->ExIdOf(v.id)});
  }
  return out;
}

std::vector<std::string> View::Keys(ObjId obj) const { return doc_->op_set_.KeysAt(obj, clock_); }

base::Result<std::string> View::Text(ObjId obj) const {
  TAVRY_RETURN_IF_ERROR(doc_->CheckText(obj));
  return doc_->op_set_.TextAt(obj, clock_);
}

}  // namespace tavry::crdt
