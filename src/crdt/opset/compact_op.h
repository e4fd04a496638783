// Internal to the op set: the form in which most text ops are stored. Typing makes one op per
// code point and deleting one op per element; as full Ops these would cost hundreds of bytes
// each, so an insert of one short string and a delete of one element are kept as a CompactOp.
// A compact op converts back to exactly the Op it was made from.
//
//   if (IsCompactable(op)) store.Add(ToCompact(op));
//   Op again = ToOp(store[i], tree_obj);   // equal to `op`, successors included
#ifndef TAVRY_CRDT_OPSET_COMPACT_OP_H_
#define TAVRY_CRDT_OPSET_COMPACT_OP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "crdt/opset/op.h"

namespace tavry::crdt::opset {

// The op's value as up to four bytes, low byte first, when it is a string of one to four bytes
// without NUL (one code point of UTF-8 is); else 0.
uint32_t PackedText(const ScalarValue& value);
// The same for a string given as its bytes.
uint32_t PackText(std::string_view s);
// The packed text of what `op` shows as an element's value: 0 for make ops and non-strings.
uint32_t PackedTextOf(const Op& op);
// The string whose PackedText is `packed`.
std::string UnpackText(uint32_t packed);

// 24 bytes: most of a long document's history is held this way. Ids are held with 32-bit
// counters and 16-bit actor indexes; an op naming an id beyond that stays a full op. A second
// successor, which only concurrent deletes of one element give, makes the op a full one (the op
// set promotes it), as does a successor the record cannot hold.
class CompactOp {
 public:
  // Whether the record can hold `id`. Counters come from outside input, so every id is checked.
  static bool Holds(OpId id) { return id.counter <= UINT32_MAX && id.actor_idx <= UINT16_MAX; }

  // REQUIRES: Holds(id) and Holds(key_elem); `text` is 0 unless `insert`, `has_pred` false when
  // `insert`.
  CompactOp(OpId id, OpId key_elem, bool insert, bool has_pred, uint32_t text)
      : counter_(static_cast<uint32_t>(id.counter)),
        key_counter_(static_cast<uint32_t>(key_elem.counter)),
        succ_counter_(0),
        text_(text),
        actor_(static_cast<uint16_t>(id.actor_idx)),
        key_actor_(static_cast<uint16_t>(key_elem.actor_idx)),
        succ_actor_(0),
        flags_(static_cast<uint8_t>((insert ? kInsert : 0) | (has_pred ? kHasPred : 0))) {}
  // Leaves the record unset: stores fill their chunks with these and overwrite them.
  CompactOp() = default;

  OpId Id() const { return {counter_, actor_}; }
  // Insert: the element it follows; delete: the element deleted.
  OpId KeyElem() const { return {key_counter_, key_actor_}; }
  bool IsInsert() const { return (flags_ & kInsert) != 0; }
  // Delete only: the predecessor, which is always the element deleted, is named. A loaded
  // document stores successors alone, so its deletes arrive without one.
  bool HasPred() const { return (flags_ & kHasPred) != 0; }
  bool HasSucc() const { return (flags_ & kHasSucc) != 0; }
  // Replaced by a full Op; the record is dead.
  bool IsPromoted() const { return (flags_ & kPromoted) != 0; }
  // Insert only: PackedText of its string value.
  uint32_t Text() const { return text_; }
  // REQUIRES: HasSucc().
  OpId Succ() const { return {succ_counter_, succ_actor_}; }
  bool IsVisible() const { return IsInsert() && !HasSucc(); }
  // Every field alike, a dropped successor's included.
  bool operator==(const CompactOp&) const = default;

  // Records `succ` as the only successor. REQUIRES: !HasSucc() and Holds(succ).
  void SetSucc(OpId succ) {
    succ_counter_ = static_cast<uint32_t>(succ.counter);
    succ_actor_ = static_cast<uint16_t>(succ.actor_idx);
    flags_ |= kHasSucc;
  }
  // Marks the record dead, its successor dropped with it.
  void SetPromoted() { flags_ = static_cast<uint8_t>((flags_ | kPromoted) & ~kHasSucc); }
  // The index each actor index of the record takes when `renumber` is applied to its ids (as
  // OpSet::RenumberActors applies it); false when one of them would not fit the record.
  template <typename Renumber>
  bool FitsRenumbered(Renumber renumber) const {
    return Holds(renumber(Id())) && Holds(renumber(KeyElem())) &&
           (!HasSucc() || Holds(renumber(Succ())));
  }

 private:
  // The store keeps a record's ids in runs and the rest beside them, and puts it back together.
  friend class CompactStore;

  static constexpr uint8_t kInsert = 1, kHasPred = 2, kHasSucc = 4, kPromoted = 8;

  uint32_t counter_;
  uint32_t key_counter_;
  uint32_t succ_counter_;  // with kHasSucc
  uint32_t text_;
  uint16_t actor_;
  uint16_t key_actor_;
  uint16_t succ_actor_;
  uint8_t flags_;
};
static_assert(sizeof(CompactOp) == 24 && std::is_trivially_default_constructible_v<CompactOp>);

// True for an insert of a string PackedText accepts, with no predecessors, or a delete of one
// sequence element whose only predecessor, if any, is that element; either with at most one
// successor, a nonzero counter, every id one CompactOp::Holds, and without mark data or a
// carried element id.
bool IsCompactable(const Op& op);
// REQUIRES: IsCompactable(op, ...).
CompactOp ToCompact(const Op& op);
Op ToOp(const CompactOp& c, ObjId obj);
// Makes `out` equal to ToOp(c, obj), keeping the storage of its lists and strings: walks that
// visit many compact ops one at a time convert each into the same Op without allocating.
void AssignOp(const CompactOp& c, ObjId obj, Op& out);

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_COMPACT_OP_H_
