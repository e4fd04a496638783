/*
 * Copies encoded bytes into a slab that owns them, and takes one weight out of another.
 */
#include "crdt/colstore/slab.h"

namespace tavry::crdt::colstore {

Slab MakeSlab(ByteView bytes, int64_t length, Acc acc, int64_t abs) {
  auto owner = std::make_shared<const encoding::Bytes>(bytes.begin(), bytes.end());
  ByteView view(owner->data(), owner->size());
  return Slab(std::move(owner), view, length, acc, abs);
}

namespace slabweight {

bool MaybeSub(SlabWeight& a, const SlabWeight& b) {
  // An equal max fails too: b may hold the only 9 behind an a.max of 9.
  bool max_ok = b.max.IsNone() || a.max.Greater(b.max);
  bool min_ok = b.min.IsNone() || a.min.Less(b.min);
  if (!max_ok || !min_ok) return false;
  a.pos -= b.pos;
  a.acc.SubAssign(b.acc);
  return true;
}

}  // namespace slabweight

Weighter SlabWeighter() { return Weighter{}; }

}  // namespace tavry::crdt::colstore
