// The differences between two points of a document's history, as patches.
#include "crdt/diff.h"

#include <variant>

#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"

namespace tavry::crdt {

namespace {

bool valuesEqual(const Value& a, const Value& b) {
  if (a.is_object != b.is_object) return false;
  return a.is_object ? a.obj_type == b.obj_type : a.scalar.Equal(b.scalar);
}

struct Element {
  OpId elem;
  OpId winner;
  Value value;
};

std::vector<Element> elementsAt(const opset::OpSet& ops, ObjId obj, const opset::Clock& clock) {
  std::vector<Element> out;
  for (const opset::ListElement& e : ops.VisibleListElementsAt(obj, clock)) {
    out.push_back(Element{e.elem_id, e.op->id, e.op->ToValue()});
  }
  return out;
}

}  // namespace

struct Doc::DiffItem {
  std::variant<Patch, std::pair<ObjId, std::vector<PathElement>>> what;
};

std::vector<Doc::DiffItem> Doc::DiffObject(const DiffItem& walk, const opset::Clock& before,
                                           const opset::Clock& after) const {
  const auto& [obj, path] = std::get<1>(walk.what);
  std::vector<DiffItem> items;
  ObjType type = ObjType::kMap;
  if (!obj.IsRoot()) {
    base::Result<ObjType> t = op_set_.GetObjType(obj);
    if (!t.ok()) return items;
    type = *t;
  }
  if (types::IsSequence(type)) {
    std::vector<Element> old = elementsAt(op_set_, obj, before);
    std::vector<Element> now = elementsAt(op_set_, obj, after);
    absl::flat_hash_set<OpId> old_ids, now_ids;
    for (const Element& e : old) old_ids.insert(e.elem);
    for (const Element& e : now) now_ids.insert(e.elem);
    uint64_t removed = 0;
    for (const Element& e : old) removed += now_ids.contains(e.elem) ? 0 : 1;
    if (removed > 0) {
      items.push_back(
          {Patch{.obj = obj, .path = path, .action = PatchAction::kDeleteSeq, .length = removed}});
    }
    std::optional<Patch> splice;
    for (uint64_t i = 0; i < now.size(); i++) {
      const Element& e = now[i];
      if (old_ids.contains(e.elem)) continue;
      if (type != ObjType::kText) {
        items.push_back({Patch{.obj = obj,
                               .path = path,
                               .action = PatchAction::kInsert,
                               .index = i,
                               .value = e.value,
                               .obj_id = ExIdOf(e.winner)}});
        continue;
      }
      if (!splice) {
        splice = Patch{.obj = obj, .path = path, .action = PatchAction::kSpliceText, .index = i};
      }
      if (!e.value.is_object && e.value.scalar.Type() == ScalarType::kString) {
        splice->text += e.value.scalar.Str();
      }
    }
    if (splice) items.push_back({std::move(*splice)});
    return items;
  }
  std::vector<std::string> old_keys = op_set_.KeysAt(obj, before);
  std::vector<std::string> new_keys = op_set_.KeysAt(obj, after);
  absl::flat_hash_set<std::string> now(new_keys.begin(), new_keys.end());
  for (const std::string& key : old_keys) {
    if (!now.contains(key)) {
      items.push_back(
          {Patch{.obj = obj, .path = path, .action = PatchAction::kDeleteKey, .key = key}});
    }
  }
  absl::flat_hash_set<std::string> was(old_keys.begin(), old_keys.end());
  for (const std::string& key : new_keys) {
    std::optional<opset::OpValue> later = op_set_.GetAt(obj, MapProp(key), after);
    if (!later) continue;
    std::optional<opset::OpValue> earlier;
    if (was.contains(key)) earlier = op_set_.GetAt(obj, MapProp(key), before);
    if (!earlier || !valuesEqual(earlier->value, later->value)) {
      items.push_back({Patch{.obj = obj,
                             .path = path,
                             .action = PatchAction::kPut,
                             .key = key,
                             .value = later->value,
                             .obj_id = ExIdOf(later->id)}});
    }
    if (later->value.is_object) {
      std::vector<PathElement> child = path;
      child.push_back(PathElement{.obj_id = obj, .obj_type = ObjType::kMap, .prop = MapProp(key)});
      items.push_back({std::make_pair(ObjId{later->id}, std::move(child))});
    }
  }
  return items;
}

base::Result<std::vector<Patch>> Doc::Diff(const std::vector<ChangeHash>& before,
                                           const std::vector<ChangeHash>& after) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock old_clock, ClockAt(before));
  TAVRY_ASSIGN_OR_RETURN(opset::Clock new_clock, ClockAt(after));
  std::vector<Patch> out;
  // A stack rather than recursion: a document from elsewhere may nest objects arbitrarily deep,
  // and one that names its own ancestor as a child is walked once.
  std::vector<DiffItem> stack{{std::make_pair(kRootObjId, std::vector<PathElement>{})}};
  absl::flat_hash_set<ObjId> walked;
  while (!stack.empty()) {
    DiffItem item = std::move(stack.back());
    stack.pop_back();
    if (Patch* patch = std::get_if<Patch>(&item.what)) {
      out.push_back(std::move(*patch));
      continue;
    }
    if (!walked.insert(std::get<1>(item.what).first).second) continue;
    std::vector<DiffItem> items = DiffObject(item, old_clock, new_clock);
    for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(std::move(*it));
  }
  return out;
}

}  // namespace tavry::crdt
