// The differences between two points of a document's history, as patches.
#include "crdt/diff.h"

#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"

namespace tavry::crdt {

namespace {

PathElement stepInto(ObjId obj, ObjType type, Prop prop) {
  return PathElement{.obj_id = obj, .obj_type = type, .prop = std::move(prop)};
}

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
  std::optional<Patch> patch;  // a patch to give, else the object to walk
  ObjId obj{};
  std::vector<PathElement> path{};

  static DiffItem Give(Patch p) { return DiffItem{std::move(p)}; }
  static DiffItem Walk(ObjId obj, std::vector<PathElement> path) {
    return DiffItem{std::nullopt, obj, std::move(path)};
  }
};

std::vector<Doc::DiffItem> Doc::DiffObject(const DiffItem& walk, const opset::Clock& before,
                                           const opset::Clock& after) const {
  const ObjId& obj = walk.obj;
  const std::vector<PathElement>& path = walk.path;
  std::vector<DiffItem> items;
  ObjType type = ObjType::kMap;
  if (!obj.IsRoot()) {
    base::Result<ObjType> t = s_->op_set.GetObjType(obj);
    if (!t.ok()) return items;
    type = *t;
  }
  if (types::IsSequence(type)) return DiffSequence(obj, type, path, before, after);
  std::vector<std::string> old_keys = s_->op_set.KeysAt(obj, before);
  std::vector<std::string> new_keys = s_->op_set.KeysAt(obj, after);
  absl::flat_hash_set<std::string> now(new_keys.begin(), new_keys.end());
  for (const std::string& key : old_keys) {
    if (!now.contains(key)) {
      items.push_back(DiffItem::Give(
          Patch{.obj = obj, .path = path, .action = PatchAction::kDeleteKey, .key = key}));
    }
  }
  absl::flat_hash_set<std::string> was(old_keys.begin(), old_keys.end());
  for (const std::string& key : new_keys) {
    std::optional<opset::OpValue> later = s_->op_set.GetAt(obj, MapProp(key), after);
    if (!later) continue;
    std::optional<opset::OpValue> earlier;
    if (was.contains(key)) earlier = s_->op_set.GetAt(obj, MapProp(key), before);
    // A new object in place of another, even of the same type, is put: what the old one held
    // must go.
    bool same = earlier && valuesEqual(earlier->value, later->value) &&
                (!later->value.is_object || earlier->id == later->id);
    if (!same) {
      items.push_back(DiffItem::Give(Patch{.obj = obj,
                                           .path = path,
                                           .action = PatchAction::kPut,
                                           .key = key,
                                           .value = later->value,
                                           .obj_id = ExIdOf(later->id)}));
    }
    if (later->value.is_object) {
      std::vector<PathElement> child = path;
      child.push_back(stepInto(obj, ObjType::kMap, MapProp(key)));
      items.push_back(DiffItem::Walk(ObjId{later->id}, std::move(child)));
    }
  }
  return items;
}

std::vector<Doc::DiffItem> Doc::DiffSequence(ObjId obj, ObjType type,
                                             const std::vector<PathElement>& path,
                                             const opset::Clock& before,
                                             const opset::Clock& after) const {
  std::vector<Element> old = elementsAt(s_->op_set, obj, before);
  std::vector<Element> now = elementsAt(s_->op_set, obj, after);
  // An element stays when the same op still gives its value; one whose value changed is
  // removed and inserted again, so the patches rebuild the later sequence exactly.
  absl::flat_hash_set<std::pair<OpId, OpId>> old_set, now_set;
  for (const Element& e : old) old_set.emplace(e.elem, e.winner);
  for (const Element& e : now) now_set.emplace(e.elem, e.winner);
  std::vector<DiffItem> items;
  auto patch = [&](PatchAction action, uint64_t index) {
    return Patch{.obj = obj, .path = path, .action = action, .index = index};
  };
  // Removals run by run, each at its index once the runs before it are gone.
  uint64_t pos = 0;
  for (size_t i = 0; i < old.size(); i++) {
    if (now_set.contains(std::make_pair(old[i].elem, old[i].winner))) {
      pos++;
      continue;
    }
    bool extends = i > 0 && !items.empty() &&
                   !now_set.contains(std::make_pair(old[i - 1].elem, old[i - 1].winner));
    if (!extends) items.push_back(DiffItem::Give(patch(PatchAction::kDeleteSeq, pos)));
    items.back().patch->length++;
  }
  // Insertions in order of their later positions: a run of characters for text, an element for
  // a list, followed by the walk of an object it holds.
  for (uint64_t i = 0; i < now.size(); i++) {
    const Element& e = now[i];
    bool kept = old_set.contains(std::make_pair(e.elem, e.winner));
    if (!kept && type == ObjType::kText) {
      bool extends = i > 0 && !old_set.contains(std::make_pair(now[i - 1].elem, now[i - 1].winner));
      if (!extends) items.push_back(DiffItem::Give(patch(PatchAction::kSpliceText, i)));
      if (!e.value.is_object && e.value.scalar.Type() == ScalarType::kString) {
        items.back().patch->text += e.value.scalar.Str();
      }
      continue;
    }
    if (!kept) {
      Patch p = patch(PatchAction::kInsert, i);
      p.value = e.value;
      p.obj_id = ExIdOf(e.winner);
      items.push_back(DiffItem::Give(std::move(p)));
    }
    if (e.value.is_object) {
      std::vector<PathElement> child = path;
      child.push_back(stepInto(obj, type, SeqProp(i)));
      items.push_back(DiffItem::Walk(ObjId{e.winner}, std::move(child)));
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
  std::vector<DiffItem> stack{DiffItem::Walk(kRootObjId, {})};
  absl::flat_hash_set<ObjId> walked;
  while (!stack.empty()) {
    DiffItem item = std::move(stack.back());
    stack.pop_back();
    if (item.patch) {
      out.push_back(std::move(*item.patch));
      continue;
    }
    if (!walked.insert(item.obj).second) continue;
    std::vector<DiffItem> items = DiffObject(item, old_clock, new_clock);
    for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(std::move(*it));
  }
  return out;
}

}  // namespace tavry::crdt
