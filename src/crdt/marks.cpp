// Reading the marks a text carries.
#include "crdt/marks.h"

#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/errors.h"

namespace tavry::crdt {

namespace {

// Both ways to fail return an error: a lookup that fails keeps its own error under the "getting
// object type: " prefix, and an object of another type gets one that wraps ErrTypeMismatch, which
// callers can match with base::Is.
base::Result<void> checkText(const opset::OpSet& ops, ObjId obj) {
  TAVRY_ASSIGN_OR_RETURN(ObjType type,
                         base::Prefixed("getting object type: ", ops.GetObjType(obj)));
  if (type != ObjType::kText) {
    return base::Error::WrapText(ErrTypeMismatch.Text() + ": marks requires text object",
                                 ErrTypeMismatch);
  }
  return base::Ok();
}

}  // namespace

std::optional<ScalarValue> MarkSet::Get(const std::string& name) const {
  auto it = marks_.find(name);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

void MarkSet::Range(
    absl::FunctionRef<bool(const std::string& name, const ScalarValue& value)> visit) const {
  for (const auto& [name, value] : marks_) {
    if (!visit(name, value)) return;
  }
}

// Text here holds no anchors a mark could keep to as the text around it changes, so writing
// marks is refused rather than made to drift.
base::Result<void> Doc::Mark(ObjId, uint64_t, uint64_t, ExpandMark, std::string_view,
                             const ScalarValue&) {
  return ErrMarksUnsupported;
}

base::Result<std::vector<crdt::Mark>> Doc::Marks(ObjId obj) const {
  TAVRY_RETURN_IF_ERROR(checkText(s_->op_set, obj));
  return s_->op_set.Marks(obj);
}

base::Result<std::vector<crdt::Mark>> Doc::MarksAt(ObjId obj,
                                                   const std::vector<ChangeHash>& heads) const {
  TAVRY_RETURN_IF_ERROR(checkText(s_->op_set, obj));
  // The type check comes first, so an object that is no text is reported as such before the heads
  // are resolved.
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  return s_->op_set.MarksAt(obj, clock);
}

base::Result<MarkSet> Doc::MarksAtPosition(ObjId obj, uint64_t index) const {
  TAVRY_ASSIGN_OR_RETURN(std::vector<crdt::Mark> marks, Marks(obj));
  MarkSet set;
  for (crdt::Mark& m : marks) {
    // Ranges are half-open, and of two overlapping marks with one name the later in the list
    // replaces the earlier. With bold=1 over [0,3) and bold=2 over [1,4), index 2 gives 2, and
    // index 4 gives no bold at all.
    if (m.start <= index && index < m.end) set.Set(m.name, std::move(m.value));
  }
  return set;
}

}  // namespace tavry::crdt
