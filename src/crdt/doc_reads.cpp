// Reads of the document as it is now.
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/errors.h"

namespace tavry::crdt {

// The zero id stands for the root and becomes RootExId. An actor_idx past the end of the actor
// table is not an error: the result keeps the counter and index and leaves actor at its default.
ExId Doc::ExIdOf(OpId id) const {
  if (id.IsZero()) return RootExId();
  ExId out{.counter = id.counter, .actor_idx = id.actor_idx};
  if (id.actor_idx < s_->actors.size()) out.actor = s_->actors[id.actor_idx];
  return out;
}

base::Result<ValueWithId> Doc::Get(ObjId obj, const Prop& prop) const {
  std::optional<opset::OpValue> found =
      prop.IsMapKey() ? s_->op_set.Get(obj, prop) : s_->op_set.ListGet(obj, prop.seq_index);
  if (!found) return ErrNotFound;
  return ValueWithId{std::move(found->value), ExIdOf(found->id)};
}

std::vector<ValueWithId> Doc::GetAll(ObjId obj, const Prop& prop) const {
  std::vector<ValueWithId> out;
  for (opset::OpValue& v : s_->op_set.GetAll(obj, prop)) {
    out.push_back(ValueWithId{std::move(v.value), ExIdOf(v.id)});
  }
  return out;
}

std::vector<std::string> Doc::Keys(ObjId obj) const { return s_->op_set.Keys(obj); }

// An object that is not found counts as 0, so a caller can't tell it from an empty one. Sequences
// count their visible elements through ListLen, while other types count their keys.
uint64_t Doc::Length(ObjId obj) const {
  base::Result<ObjType> type = s_->op_set.GetObjType(obj);
  if (!type.ok()) return 0;
  if (types::IsSequence(*type)) return s_->op_set.ListLen(obj);
  return s_->op_set.Keys(obj).size();
}

base::Result<void> Doc::CheckText(ObjId obj) const {
  base::Result<ObjType> type = s_->op_set.GetObjType(obj);
  if (!type.ok()) return base::Error::Wrap("getting object type: ", type.error());
  if (*type != ObjType::kText) {
    // ErrTypeMismatch is wrapped as well as spelled out in the text, so callers can still match it
    // with base::Is.
    return base::Error::WrapText(
        fmt::format("{}: expected text, got {}", ErrTypeMismatch.Text(), types::ToString(*type)),
        ErrTypeMismatch);
  }
  return base::Ok();
}

base::Result<std::string> Doc::Text(ObjId obj) const {
  TAVRY_RETURN_IF_ERROR(CheckText(obj));
  return s_->op_set.Text(obj);
}

void Doc::MapRange(
    ObjId obj, absl::FunctionRef<bool(const std::string& key, const Value& value)> visit) const {
  // Each value is looked up just before its visit, so a key that an earlier visit deleted is
  // skipped.
  for (const std::string& key : s_->op_set.Keys(obj)) {
    std::optional<opset::OpValue> found = s_->op_set.Get(obj, MapProp(key));
    if (!found) continue;
    if (!visit(key, found->value)) return;
  }
}

void Doc::ListItems(ObjId obj,
                    absl::FunctionRef<bool(uint64_t index, const Value& value)> visit) const {
  // All values are gathered before the first visit, so a visit that edits the list neither
  // disturbs the walk nor changes what later visits see. The cost is a full copy even when visit
  // stops early.
  std::vector<Value> values;
  for (const opset::ListElement& e : s_->op_set.VisibleListElements(obj)) {
    values.push_back(e.op->ToValue());
  }
  for (uint64_t i = 0; i < values.size(); i++) {
    if (!visit(i, values[i])) return;
  }
}

// Climbs from obj and lists the nearest parent first, ending with the root; the root itself gives
// an empty path. For a map at index 0 of a list under key "items", the path is the list with prop
// 0, then the root with prop "items".
base::Result<std::vector<PathElement>> Doc::Parents(ObjId obj) const {
  std::vector<PathElement> path;
  // A malformed parent chain could loop; each object is passed at most once.
  absl::flat_hash_set<ObjId> passed;
  for (ObjId at = obj; !at.IsRoot();) {
    if (!passed.insert(at).second) {
      return base::Error::New(
          fmt::format("parent chain of {} does not reach the root", obj.String()));
    }
    base::Result<opset::ParentInfo> info = s_->op_set.GetParentInfo(at);
    if (!info.ok()) {
      return base::Error::Wrap(fmt::format("getting parent of {}: ", at.String()), info.error());
    }
    base::Result<ObjType> type = s_->op_set.GetObjType(info->parent);
    if (!type.ok()) {
      return base::Error::Wrap(fmt::format("getting type of {}: ", info->parent.String()),
                               type.error());
    }
    // The object and type are the parent's, while prop is where the child sits inside it.
    path.push_back(PathElement{info->parent, *type, info->prop});
    at = info->parent;
  }
  return path;
}

}  // namespace tavry::crdt
