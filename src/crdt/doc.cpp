// Making documents and their local edits.
#include "crdt/doc.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "base/utf8.h"
#include "crdt/doc_state.h"
#include "crdt/errors.h"

namespace tavry::crdt {

using opset::Action;
using opset::Key;
using opset::Op;

namespace {

base::Error IndexOutOfRange(uint64_t index, uint64_t len) {
  return base::Error::New(fmt::format("index {} out of range (len={})", index, len));
}

base::Result<void> CheckObjType(ObjType type) {
  if (!types::IsKnownObjType(static_cast<uint8_t>(type))) {
    return base::Error::New(fmt::format("unknown object type: {}", static_cast<unsigned>(type)));
  }
  return base::Ok();
}

}  // namespace

// Starts the actor table with the writer and hands the op set the same table, since op ids name
// their actor by index into it.
Doc::Doc(ActorId actor) : s_(std::make_unique<State>()) {
  s_->actors.push_back(std::move(actor));
  s_->op_set.SetActors(s_->actors);
}
// The moves and the destructor are defined here because State is incomplete in the header, and
// unique_ptr needs the full type to destroy it.
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;
Doc::~Doc() = default;

Doc Doc::New() { return NewWithActorId(NewActorId()); }

Doc Doc::NewWithActorId(ActorId actor) { return Doc(std::move(actor)); }

const std::vector<ChangeHash>& Doc::Heads() const { return s_->heads; }

const std::vector<ActorId>& Doc::Actors() const { return s_->actors; }

OpId Doc::AllocOpId() { return OpId{s_->next_op++, s_->actor_idx}; }

// Enters one local op: each op listed in pred learns that this one follows it, then the op is
// stored and its id kept for CloseChange. The caller must have allocated the id and collected pred
// already.
void Doc::ApplyOp(const Op& op) {
  for (OpId pred : op.pred) s_->op_set.UpdateSucc(pred, op.id);
  s_->op_set.InsertOp(op);
  s_->pending_ops.push_back(op.id);
}

opset::OpIdList Doc::VisibleOpsAt(ObjId obj, std::string_view key) const {
  return s_->op_set.VisibleIdsAtKey(obj, key);
}

// Looks up the element before the insert, so an index equal to the length works: in a list of 3,
// index 3 finds the element at 2, while index 4 finds nothing at 3 and fails. It returns the
// element's id and not its winning op, because a new value does not move the element.
base::Result<OpId> Doc::InsertAfter(ObjId obj, uint64_t index) const {
  if (index == 0) return kHeadElemId;
  std::optional<opset::ElemIds> before = s_->op_set.VisibleIdsAt(obj, index - 1);
  if (!before) return IndexOutOfRange(index, s_->op_set.ListLen(obj));
  return before->elem;
}

void Doc::Put(ObjId obj, std::string_view key, ScalarValue value) {
  opset::OpIdList pred = VisibleOpsAt(obj, key);
  ApplyOp(Op{.id = AllocOpId(),
             .obj = obj,
             .key = Key::Map(std::string(key)),
             .value = std::move(value),
             .pred = std::move(pred)});
}

base::Result<ObjId> Doc::PutObject(ObjId obj, std::string_view key, ObjType type) {
  TAVRY_RETURN_IF_ERROR(CheckObjType(type));
  opset::OpIdList pred = VisibleOpsAt(obj, key);
  // Kept in a variable because it is also the new object's id. It is taken after the type check,
  // so a refused type uses no counter.
  OpId id = AllocOpId();
  ApplyOp(Op{.id = id,
             .obj = obj,
             .key = Key::Map(std::string(key)),
             .action = opset::MakeActionOf(type),
             .pred = std::move(pred)});
  return ObjId{id};
}

base::Result<void> Doc::Delete(ObjId obj, const Prop& prop) {
  OpId id = AllocOpId();
  if (prop.IsMapKey()) {
    opset::OpIdList pred = VisibleOpsAt(obj, prop.map_key);
    if (pred.empty()) return base::Ok();
    ApplyOp(Op{.id = id,
               .obj = obj,
               .key = Key::Map(prop.map_key),
               .action = Action::kDelete,
               .pred = std::move(pred)});
    return base::Ok();
  }
  std::optional<opset::ElemIds> element = s_->op_set.VisibleIdsAt(obj, prop.seq_index);
  if (!element) return IndexOutOfRange(prop.seq_index, s_->op_set.ListLen(obj));
  // The key names the element and pred the op that gives its present value; the two differ once
  // the element has been overwritten.
  ApplyOp(Op{.id = id,
             .obj = obj,
             .key = Key::Seq(element->elem),
             .action = Action::kDelete,
             .pred = {element->winner}});
  return base::Ok();
}

base::Result<void> Doc::Insert(ObjId obj, uint64_t index, ScalarValue value) {
  TAVRY_ASSIGN_OR_RETURN(OpId after, InsertAfter(obj, index));
  ApplyOp(Op{.id = AllocOpId(),
             .obj = obj,
             .key = Key::Seq(after),
             .insert = true,
             .value = std::move(value)});
  return base::Ok();
}

base::Result<ObjId> Doc::InsertObject(ObjId obj, uint64_t index, ObjType type) {
  TAVRY_ASSIGN_OR_RETURN(OpId after, InsertAfter(obj, index));
  TAVRY_RETURN_IF_ERROR(CheckObjType(type));
  OpId id = AllocOpId();
  ApplyOp(Op{.id = id,
             .obj = obj,
             .key = Key::Seq(after),
             .insert = true,
             .action = opset::MakeActionOf(type)});
  return ObjId{id};
}

base::Result<void> Doc::Increment(ObjId obj, std::string_view key, int64_t delta) {
  opset::OpIdList pred = VisibleOpsAt(obj, key);
  if (pred.empty()) {
    return base::Error::WrapText(
        fmt::format("{}: no counter at key {}", ErrNotFound.Text(), base::Quote(key)), ErrNotFound);
  }
  ApplyOp(Op{.id = AllocOpId(),
             .obj = obj,
             .key = Key::Map(std::string(key)),
             .action = Action::kIncrement,
             .value = NewInt(delta),
             .pred = std::move(pred)});
  return base::Ok();
}

base::Result<void> Doc::SpliceText(ObjId obj, uint64_t index, uint64_t del, std::string_view text) {
  uint64_t len = s_->op_set.ListLen(obj);
  // Written without index + del, which could wrap past 2^64 and pass. Testing del first keeps len
  // - del from going below zero: with len 8 and del 2, the highest index allowed is 6.
  if (del > len || index > len - del) {
    // The end is printed exactly, even where index + del passes 2^64.
    unsigned __int128 end = static_cast<unsigned __int128>(index) + del;
    return base::Error::New(fmt::format("splice [{},{}) out of range (len={})", index, end, len));
  }
  // Take the doomed elements first: every delete changes the visible indexes. One walk from the
  // element before the splice finds that element and them.
  OpId after = kHeadElemId;
  std::vector<std::pair<OpId, OpId>> doomed;  // (element, its winning op)
  doomed.reserve(del);
  if (index > 0 || del > 0) {
    bool want_after = index > 0;
    // For index 2 and del 2 the walk starts at 1: the first element becomes `after`, the next two
    // are doomed, and the visitor then returns false to stop. At index 0 it starts at the first
    // doomed element and `after` stays the head.
    s_->op_set.ForEachVisibleIds(obj, want_after ? index - 1 : 0, [&](const opset::ElemIds& e) {
      if (want_after) {
        after = e.elem;
        want_after = false;
        return del > 0;
      }
      doomed.emplace_back(e.elem, e.winner);
      return doomed.size() < del;
    });
  }
  // One op serves every delete and then every insert: only its id, element and value change.
  Op op{.obj = obj, .key = Key::Seq({}), .action = Action::kDelete};
  for (const auto& [elem, winner] : doomed) {
    op.id = AllocOpId();
    op.key = Key::Seq(elem);
    op.pred.assign(1, winner);
    ApplyOp(op);
  }
  if (text.empty()) return base::Ok();
  // Each new element follows the one made just before it. Its counter is above every counter in
  // the document, so it lands directly after `after`.
  op.action = Action::kSet;
  op.insert = true;
  // The last delete left its pred in the shared op; kept, it would make the inserts claim to
  // supersede the deleted value.
  op.pred.clear();
  op.key = Key::Seq(after);
  std::string rune;
  for (size_t pos = 0; pos < text.size();) {
    base::DecodedRune r = base::DecodeRune(text, pos);
    pos += r.width;
    rune.clear();
    // The decoded rune is encoded again instead of copying the input bytes, so an element holds
    // valid UTF-8 whatever came in.
    base::AppendRune(rune, r.rune);
    op.value = NewStr(rune);
    op.id = AllocOpId();
    ApplyOp(op);
    // Moving the key along keeps the order: "XY" with both keyed to the same element would read
    // "YX".
    op.key.SetSeq(op.id);
  }
  return base::Ok();
}

base::Result<void> Doc::Splice(ObjId obj, uint64_t index, uint64_t del,
                               std::span<const ScalarValue> values) {
  for (uint64_t i = 0; i < del; i++) {
    // The index stays put, because the elements after a deleted one move down: deleting 2 at index
    // 1 of a, b, c, d takes b, then c.
    if (auto done = Delete(obj, SeqProp(index)); !done.ok()) {
      return base::Error::Wrap(fmt::format("deleting at pos {}: ", index), done.error());
    }
  }
  for (size_t i = 0; i < values.size(); i++) {
    if (auto done = Insert(obj, index + i, values[i]); !done.ok()) {
      return base::Error::Wrap(fmt::format("inserting at pos {}: ", index + i), done.error());
    }
  }
  return base::Ok();
}

void Doc::CloseChange(const ChangeHash& hash, int64_t time, std::string message) {
  if (s_->pending_ops.empty()) return;
  RecordChange(hash, time, std::move(message), s_->pending_ops);
  // Cleared only after RecordChange, which reads these ids through a span.
  s_->pending_ops.clear();
  s_->op_set.CoolMapOps();
}

void Doc::RecordChange(const ChangeHash& hash, int64_t time, std::string message,
                       std::span<const OpId> ops) {
  uint64_t max_op = 0;
  for (OpId id : ops) max_op = std::max(max_op, id.counter);
  // The record must take the heads and the sequence number before both change below. With heads A
  // and B and seq 3, it depends on A and B and has seq 3; afterwards the new hash is the only head
  // and seq is 4.
  AddRecord(opset::ChangeRecord{.hash = hash,
                                .actor_idx = s_->actor_idx,
                                .seq = s_->seq,
                                .max_op = max_op,
                                .time = time,
                                .message = std::move(message),
                                .dep_hashes = s_->heads});
  s_->heads = {hash};
  s_->seq++;
}

}  // namespace tavry::crdt
