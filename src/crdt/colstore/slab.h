// Slab: a piece of a column's encoded bytes with the summary of its items; SlabWeight: the
// combined summary of a run of slabs; Weighter: the weight operations the span tree uses.
//
//   Slab s = ...;                          // made by the slab writer or a cursor table
//   SlabWeight w = SlabWeighter().Alloc(s); // {pos: items, acc: running sum, min, max}
//
// A slab's bytes are never changed once it is made; copies of a Slab share them (the bytes are
// reference-counted, so a slab stays valid after the column that held it changed). A changed slab
// is a new slab. Slabs and weights are values used on their caller's thread.
#ifndef TAVRY_CRDT_COLSTORE_SLAB_H_
#define TAVRY_CRDT_COLSTORE_SLAB_H_

#include <cstdint>
#include <memory>

#include "crdt/colstore/agg.h"
#include "crdt/encoding/bytes.h"

namespace tavry::crdt::colstore {

using encoding::Bytes;
using encoding::ByteView;

class Slab {
 public:
  // The empty slab: no bytes, no items, every summary zero.
  Slab() = default;
  // `data` must lie inside memory that `owner` keeps alive.
  Slab(std::shared_ptr<const void> owner, ByteView data, int64_t length, colstore::Acc acc,
       int64_t abs)
      : owner_(std::move(owner)),
        data_(data.data()),
        size_(data.size()),
        length_(length),
        acc_(acc),
        abs_(abs) {}

  ByteView Bytes() const { return ByteView(data_, size_); }
  int64_t ByteLen() const { return static_cast<int64_t>(size_); }
  // Items, nulls included.
  int64_t Len() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  colstore::Acc Acc() const { return acc_; }
  Agg Min() const { return min_; }
  Agg Max() const { return max_; }
  // Delta columns: the absolute value before the slab's first item. 0 elsewhere.
  int64_t Abs() const { return abs_; }
  void SetMinMax(Agg min, Agg max) {
    min_ = min;
    max_ = max;
  }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int64_t length_ = 0;
  colstore::Acc acc_;
  Agg min_, max_;
  int64_t abs_ = 0;
};

// A slab owning a copy of `bytes`.
Slab MakeSlab(ByteView bytes, int64_t length, Acc acc, int64_t abs);

struct SlabWeight {
  int64_t pos = 0;  // items
  Acc acc;          // sum of the slabs' acc
  Agg min;          // least present min; none when no slab has one
  Agg max;          // greatest present max

  friend bool operator==(const SlabWeight&, const SlabWeight&) = default;
};

namespace slabweight {
inline SlabWeight Alloc(const Slab& s) { return {s.Len(), s.Acc(), s.Min(), s.Max()}; }
inline void Union(SlabWeight& a, const SlabWeight& b) {
  a.pos += b.pos;
  a.acc.AddAssign(b.acc);
  a.max = a.max.Maximize(b.max);
  a.min = a.min.Minimize(b.min);
}
inline SlabWeight And(const SlabWeight& a, const SlabWeight& b) {
  SlabWeight out = a;
  Union(out, b);
  return out;
}
bool MaybeSub(SlabWeight& a, const SlabWeight& b);
}  // namespace slabweight

// The weight operations of a span tree, held by value in it. They are fixed at compile time so
// that the tree's lookups, which combine dozens of weights per level, inline them.
struct Weighter {
  SlabWeight Zero;
  static SlabWeight Alloc(const Slab& s) { return slabweight::Alloc(s); }
  static SlabWeight And(const SlabWeight& a, const SlabWeight& b) { return slabweight::And(a, b); }
  static void Union(SlabWeight& a, const SlabWeight& b) { slabweight::Union(a, b); }
  // Takes b out of a when that keeps a's extremes exact; false, a untouched, otherwise.
  static bool MaybeSub(SlabWeight& a, const SlabWeight& b) { return slabweight::MaybeSub(a, b); }
};

Weighter SlabWeighter();

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_SLAB_H_
