// Internal to the op set: a reference to one stored op, which is either a full Op or a compact
// text op held by index in its object's compact store (compact_store.h).
#ifndef TAVRY_CRDT_OPSET_OP_REF_H_
#define TAVRY_CRDT_OPSET_OP_REF_H_

#include <cstdint>

namespace tavry::crdt::opset {

struct Op;

// Invariants: a full reference holds an aligned pointer, so its low bit is clear; a compact one
// sets the low bit above the index. The null reference refers to nothing.
class OpRef {
 public:
  OpRef() = default;
  static OpRef Full(const Op* op) { return OpRef(reinterpret_cast<uintptr_t>(op)); }
  static OpRef Compact(uint32_t index) { return OpRef((uintptr_t{index} << 1) | 1); }

  explicit operator bool() const { return bits_ != 0; }
  bool IsCompact() const { return (bits_ & 1) != 0; }
  // REQUIRES: !IsCompact().
  const Op* full() const { return reinterpret_cast<const Op*>(bits_); }
  // REQUIRES: IsCompact().
  uint32_t index() const { return static_cast<uint32_t>(bits_ >> 1); }

  friend bool operator==(OpRef, OpRef) = default;

 private:
  explicit OpRef(uintptr_t bits) : bits_(bits) {}
  uintptr_t bits_ = 0;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_REF_H_
