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
#include <memory>
#include <string>
#include <vector>

#include "crdt/opset/op.h"

namespace tavry::crdt::opset {

// The op's value as up to four bytes, low byte first, when it is a string of one to four bytes
// without NUL (one code point of UTF-8 is); else 0.
uint32_t PackedText(const ScalarValue& value);
// The packed text of what `op` shows as an element's value: 0 for make ops and non-strings.
uint32_t PackedTextOf(const Op& op);
// The string whose PackedText is `packed`.
std::string UnpackText(uint32_t packed);

// 48 bytes: most of a long document's history is held this way. A second successor, which only
// concurrent deletes of one element give, makes the op a full one (the op set promotes it).
struct CompactOp {
  uint64_t counter;
  uint64_t key_counter;   // insert: the element it follows; delete: the element deleted
  uint64_t succ_counter;  // with has_succ
  uint32_t actor;
  uint32_t key_actor;
  uint32_t succ_actor;
  uint32_t text;  // insert only: PackedText of its string value
  bool insert;
  // Delete only: the predecessor, which is always the element deleted, is named. A loaded
  // document stores successors alone, so its deletes arrive without one.
  bool has_pred;
  bool has_succ;
  bool promoted;  // replaced by a full Op; the record is dead

  OpId Id() const { return {counter, actor}; }
  OpId KeyElem() const { return {key_counter, key_actor}; }
  // REQUIRES: has_succ.
  OpId Succ() const { return {succ_counter, succ_actor}; }
  bool IsVisible() const { return insert && !has_succ; }
  // Records `succ` as the only successor. REQUIRES: !has_succ.
  void SetSucc(OpId succ) {
    succ_counter = succ.counter;
    succ_actor = succ.actor_idx;
    has_succ = true;
  }
};
static_assert(sizeof(CompactOp) <= 48);

// True for an insert of a string PackedText accepts, with no predecessors, or a delete of one
// sequence element whose only predecessor, if any, is that element; either with at most one
// successor, a nonzero counter and without mark data or a carried element id.
bool IsCompactable(const Op& op);
// REQUIRES: IsCompactable(op, ...).
CompactOp ToCompact(const Op& op);
Op ToOp(const CompactOp& c, ObjId obj);
// Makes `out` equal to ToOp(c, obj), keeping the storage of its lists and strings: walks that
// visit many compact ops one at a time convert each into the same Op without allocating.
void AssignOp(const CompactOp& c, ObjId obj, Op& out);

// Compact ops of one object in the order added; an index stays valid and a record never moves.
class CompactStore {
 public:
  uint32_t Add(CompactOp op);
  CompactOp& operator[](uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const CompactOp& operator[](uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  uint32_t Size() const { return size_; }

 private:
  static constexpr uint32_t kChunk = 4096;
  std::vector<std::unique_ptr<CompactOp[]>> chunks_;
  uint32_t size_ = 0;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_COMPACT_OP_H_
