// Reads of the document as it stood at earlier heads, and views at such heads.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/errors.h"

namespace tavry::crdt {

namespace {

// The highest counter per actor index, grown as actors are met. An index outside the table names
// no actor of the document and must not size the clock.
class ClockBuilder {
 public:
  explicit ClockBuilder(size_t actors) : actors_(actors) {}
  void Raise(uint32_t actor, uint64_t counter) {
    if (actor >= actors_) return;
    // The vector grows only to the highest actor met: on a new builder with three actors, Raise(2,
    // 7) makes it {0, 0, 7}, and a later Raise(2, 5) changes nothing.
    if (actor >= max_.size()) max_.resize(actor + 1, 0);
    max_[actor] = std::max(max_[actor], counter);
  }
  opset::Clock Finish() && { return opset::Clock(std::move(max_)); }

 private:
  size_t actors_;
  // One zero entry from the start, so Finish never hands over an empty vector.
  std::vector<uint64_t> max_ = std::vector<uint64_t>(1, 0);
};

// Order and repeats do not count: {a, b, b} matches {b, a}.
bool sameSet(const std::vector<ChangeHash>& a, const std::vector<ChangeHash>& b) {
  absl::flat_hash_set<ChangeHash> set(a.begin(), a.end());
  absl::flat_hash_set<ChangeHash> other(b.begin(), b.end());
  return set == other;
}

}  // namespace

// Reads the clock off the ops themselves, without change records or history rows, so it also
// serves a document whose loaded history is damaged.
opset::Clock Doc::CommittedClock() const {
  ClockBuilder clock(s_->actors.size());
  uint64_t first_pending = s_->pending_ops.empty() ? UINT64_MAX : s_->pending_ops.front().counter;
  s_->op_set.ForEachOpSorted([&](const opset::Op& op) {
    // With the first pending op at counter 12, this actor's op 11 counts and its op 12 does not,
    // while another actor's op 15 still does.
    if (op.id.actor_idx == s_->actor_idx && op.id.counter >= first_pending) return;
    clock.Raise(op.id.actor_idx, op.id.counter);
  });
  return std::move(clock).Finish();
}

base::Result<opset::Clock> Doc::ClockAt(const std::vector<ChangeHash>& heads) const {
  if (heads.empty()) return opset::Clock();
  base::Result<void> damage = s_->history.Damage();
  // The current heads need no walk, so damage does not matter to them. Other heads go on, and fail
  // only if the walk meets a hash it cannot find.
  if (!damage.ok() && sameSet(heads, s_->heads)) return CommittedClock();
  ClockBuilder clock(s_->actors.size());
  // Rows of the loaded history are walked by index once a hash leads into them.
  const columnar::ChangeRows& rows = s_->history.rows();
  std::vector<bool> row_seen;
  std::vector<uint64_t> row_queue;
  auto enterRow = [&](uint64_t row) {
    if (row_seen.empty()) row_seen.resize(rows.size(), false);
    if (!row_seen[row]) {
      row_seen[row] = true;
      row_queue.push_back(row);
    }
  };
  // Records are walked by their places too: a long history is met one record at a time, and
  // a hash is looked up only where no record stands for a dependency.
  const std::vector<opset::ChangeRecord>& records = s_->change_records;
  const State::RecordDeps& deps = s_->Deps();
  std::vector<bool> seen(records.size(), false);
  std::vector<size_t> queue;
  auto enterRecord = [&](size_t at) {
    if (!seen[at]) {
      seen[at] = true;
      queue.push_back(at);
    }
  };
  // With an undamaged history, a hash found in neither records nor rows is passed over and adds
  // nothing to the clock.
  auto enterHash = [&](const ChangeHash& hash) -> base::Result<void> {
    if (size_t at = s_->FindRecord(hash); at != State::kNoRecord) {
      enterRecord(at);
    } else if (HasChangeHash(hash) && s_->history.RowOf(hash)) {
      enterRow(*s_->history.RowOf(hash));
    } else if (!damage.ok()) {
      // Unknown, or one of the changes the damaged history held: no way to tell.
      return damage.error();
    }
    return base::Ok();
  };
  for (const ChangeHash& head : heads) TAVRY_RETURN_IF_ERROR(enterHash(head));
  // The order of the walk does not matter, as Raise keeps the maximum. Records go first because
  // they can lead into rows, while a row names its dependencies by row index and never leads back
  // to a record.
  while (!queue.empty()) {
    const size_t at = queue.back();
    queue.pop_back();
    const opset::ChangeRecord& record = records[at];
    clock.Raise(record.actor_idx, record.max_op);
    // With deps.first = {0, 2, 3}, record 1 owns slot 2 of deps.rows, and 2 - first[1] = 0 is the
    // place of that dependency in its own dep_hashes.
    for (size_t k = deps.first[at]; k < deps.first[at + 1]; k++) {
      if (deps.rows[k] != State::kNoRecord) {
        enterRecord(deps.rows[k]);
      } else {
        TAVRY_RETURN_IF_ERROR(enterHash(record.dep_hashes[k - deps.first[at]]));
      }
    }
  }
  while (!row_queue.empty()) {
    const columnar::ChangeRow row = rows[row_queue.back()];
    row_queue.pop_back();
    clock.Raise(row.actor_idx, row.max_op);
    for (uint64_t dep : row.deps) enterRow(dep);
  }
  return std::move(clock).Finish();
}

base::Result<ValueWithId> Doc::GetAt(ObjId obj, const Prop& prop,
                                     const std::vector<ChangeHash>& heads) const {
  // `class` is needed because inside Doc the plain name View finds the method, which is what
  // View(heads) calls.
  TAVRY_ASSIGN_OR_RETURN(class View view, View(heads));
  return view.Get(obj, prop);
}

base::Result<std::vector<ValueWithId>> Doc::GetAllAt(ObjId obj, const Prop& prop,
                                                     const std::vector<ChangeHash>& heads) const {
  TAVRY_ASSIGN_OR_RETURN(class View view, View(heads));
  return view.GetAll(obj, prop);
}

base::Result<std::vector<std::string>> Doc::KeysAt(ObjId obj,
                                                   const std::vector<ChangeHash>& heads) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  return s_->op_set.KeysAt(obj, clock);
}

base::Result<uint64_t> Doc::LengthAt(ObjId obj, const std::vector<ChangeHash>& heads) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  base::Result<ObjType> type = s_->op_set.GetObjType(obj);
  // An object whose type cannot be had counts as length 0, not as an error; a failed ClockAt has
  // already returned by then.
  if (!type.ok()) return uint64_t{0};
  if (types::IsSequence(*type)) return s_->op_set.ListLenAt(obj, clock);
  return static_cast<uint64_t>(s_->op_set.KeysAt(obj, clock).size());
}

base::Result<std::string> Doc::TextAt(ObjId obj, const std::vector<ChangeHash>& heads) const {
  TAVRY_ASSIGN_OR_RETURN(class View view, View(heads));
  return view.Text(obj);
}

base::Result<void> Doc::MapRangeAt(
    ObjId obj, const std::vector<ChangeHash>& heads,
    absl::FunctionRef<bool(const std::string& key, const Value& value)> visit) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  for (const std::string& key : s_->op_set.KeysAt(obj, clock)) {
    std::optional<opset::OpValue> found = s_->op_set.GetAt(obj, MapProp(key), clock);
    if (!found) continue;
    // A false from `visit` ends the walk early, and the call still succeeds.
    if (!visit(key, found->value)) break;
  }
  return base::Ok();
}

base::Result<void> Doc::ListItemsAt(
    ObjId obj, const std::vector<ChangeHash>& heads,
    absl::FunctionRef<bool(uint64_t index, const Value& value)> visit) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  std::vector<opset::ListElement> elements = s_->op_set.VisibleListElementsAt(obj, clock);
  // The index counts the elements visible at `heads`, so it can differ from the element's place in
  // the document now.
  for (uint64_t i = 0; i < elements.size(); i++) {
    if (!visit(i, elements[i].op->ToValue())) break;
  }
  return base::Ok();
}

// The view keeps a pointer to this document and reads its op set through a clock worked out once
// here, so the document must outlive the view and stay at the same address.
base::Result<class View> Doc::View(const std::vector<ChangeHash>& heads) const {
  TAVRY_ASSIGN_OR_RETURN(opset::Clock clock, ClockAt(heads));
  return crdt::View(this, std::move(clock));
}

View::View(const Doc* doc, opset::Clock clock)
    : doc_(doc), clock_(std::make_unique<const opset::Clock>(std::move(clock))) {}
// Destroying the unique_ptr needs opset::Clock to be a complete type, as it is here. A moved-from
// view holds a null clock and must not be read.
View::View(View&&) noexcept = default;
View& View::operator=(View&&) noexcept = default;
View::~View() = default;

base::Result<ValueWithId> View::Get(ObjId obj, const Prop& prop) const {
  std::optional<opset::OpValue> found = doc_->s_->op_set.GetAt(obj, prop, *clock_);
  if (!found) return ErrNotFound;
  return ValueWithId{std::move(found->value), doc_->ExIdOf(found->id)};
}

// Nothing found gives an empty list, where Get gives ErrNotFound.
std::vector<ValueWithId> View::GetAll(ObjId obj, const Prop& prop) const {
  std::vector<ValueWithId> out;
  for (opset::OpValue& v : doc_->s_->op_set.GetAllAt(obj, prop, *clock_)) {
    out.push_back(ValueWithId{std::move(v.value), doc_->ExIdOf(v.id)});
  }
  return out;
}

std::vector<std::string> View::Keys(ObjId obj) const {
  return doc_->s_->op_set.KeysAt(obj, *clock_);
}

base::Result<std::string> View::Text(ObjId obj) const {
  TAVRY_RETURN_IF_ERROR(doc_->CheckText(obj));
  return doc_->s_->op_set.TextAt(obj, *clock_);
}

}  // namespace tavry::crdt
