// CursorOps: the table of operations that binds a column to its encoding, and the six tables.
//
//   CursorOps<uint64_t> ops = UIntCursorOps();
//   Result<Loaded> loaded = ops.Load(stored);        // stored bytes cut into slabs
//   std::optional<uint64_t> v = ops.DecodeAt(slab, 3);
//
// | table                | items        | encoding                     | slab size |
// | UIntCursorOps        | uint64_t     | run-length with null runs    | 64        |
// | DeltaCursorOps       | int64_t      | run-length of differences    | 64        |
// | BoolCursorOps        | bool         | alternating runs, false first| 64        |
// | StrCursorOps         | std::string  | run-length with null runs    | 128       |
// | ValueMetaCursorOps   | uint64_t     | run-length; items weigh len  | 64        |
// | RawCursorOps         | Bytes        | raw bytes, one item per byte | 4096      |
//
// A table is a plain record of function pointers, copied into every column; a slot may be null
// (absent): DecodeAt and IsAllNull. Only Load reports errors (the
// decoding errors of crdt/encoding and packer.h, or ErrColumnTooLong); the other operations take
// slabs that Load, Splice, InitEmpty or an encoder made. Tables are stateless and thread-safe.
#ifndef TAVRY_CRDT_COLSTORE_CURSOR_OPS_H_
#define TAVRY_CRDT_COLSTORE_CURSOR_OPS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crdt/colstore/decoded_run.h"
#include "crdt/colstore/encoder.h"
#include "crdt/colstore/slab.h"

namespace tavry::crdt::colstore {

// A column whose runs claim more than kMaxColumnItems items.
inline const Error ErrColumnTooLong = Error::New("column holds more items than the engine accepts");

struct Loaded {
  std::vector<Slab> slabs;  // with their min and max
  int64_t count = 0;        // items
};

// The least and greatest aggregates of the slabs a loading closes, in order, gathered while it
// reads, so that loaded slabs need no second pass over their bytes.
class SlabBounds {
 public:
  // The slab that ends here has these bounds.
  void Close(Agg min, Agg max) { bounds_.push_back({min, max}); }
  // Sets them on the slabs the loading made; a last bound without its slab is not used.
  std::vector<Slab> Apply(std::vector<Slab> slabs) const {
    for (size_t i = 0; i < slabs.size() && i < bounds_.size(); i++) {
      slabs[i].SetMinMax(bounds_[i].first, bounds_[i].second);
    }
    return slabs;
  }

 private:
  std::vector<std::pair<Agg, Agg>> bounds_;
};

struct SpliceResult {
  int64_t add = 0;       // items inserted (bytes, in the raw table)
  int64_t del = 0;       // items deleted from this slab
  int64_t overflow = 0;  // deletion count past the slab's end, not deleted here
  Acc group;             // summed aggregates of the deleted items (run-length and boolean tables)
  std::vector<Slab> slabs;  // what takes the slab's place; never empty
};

template <typename T>
struct CursorOps {
  using Item = std::optional<T>;

  // The slabs come with their min and max set.
  Result<Loaded> (*Load)(ByteView stored);
  // REQUIRES: 0 <= offset <= the slab's length, del >= 0. The slabs made have their min and max.
  SpliceResult (*Splice)(const Slab& slab, int64_t offset, int64_t del,
                         const std::vector<T>& values);
  Slab (*InitEmpty)(int64_t n);
  void (*ComputeMinMax)(std::vector<Slab>& slabs);
  void (*Encode)(const std::vector<T>& values, Bytes& out);
  std::unique_ptr<Encoder<T>> (*NewEncoder)(bool locked);
  std::vector<Item> (*DecodeAll)(const Slab& slab);
  Item (*DecodeAt)(const Slab& slab, int64_t offset);
  bool (*IsAllNull)(const Slab& slab);
  bool (*EqualValue)(const Item& a, const Item& b);
  int64_t slab_size;
  Packer<T> packer;

  // Internal to the engine: the slab's items as runs (not used for raw columns).
  void (*decodeRuns)(const Slab& slab, std::vector<DecodedRun<T>>& out);
  // Internal to the engine: the summed aggregates of the slab's first `offset` items, as the
  // column iterator sums them; null for raw columns, whose items weigh nothing.
  Acc (*accBefore)(const Slab& slab, int64_t offset);
};

CursorOps<uint64_t> UIntCursorOps();
CursorOps<int64_t> DeltaCursorOps();
CursorOps<bool> BoolCursorOps();
CursorOps<std::string> StrCursorOps();
CursorOps<uint64_t> ValueMetaCursorOps();
CursorOps<Bytes> RawCursorOps();

template <typename T>
bool EqualItems(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// The outcome of one reading step of a cursor.
enum class Step { kRun, kEnd, kError };

// Settles how much of a deletion lies in a slab of n items.
inline void settleDeletion(SpliceResult& r, int64_t n, int64_t offset, int64_t del) {
  if (offset + del > n) {
    r.del = n - offset;
    r.overflow = offset + del - n;
  } else {
    r.del = del;
    r.overflow = 0;
  }
}

inline int64_t runsLen(const auto& runs) {
  return runs.empty() ? 0 : runs.back().start + runs.back().count;
}

// The summed aggregates of a run's first k items.
template <typename T>
Acc RunAcc(const Packer<T>& packer, const DecodedRun<T>& r, int64_t k) {
  if (!r.value || k <= 0) return Acc();
  if (r.Uniform()) return packer.ItemAgg(*r.value).MulUint(k);
  Acc sum;  // a delta run: each item weighs its own absolute value
  for (int64_t j = 0; j < k; j++) sum.AddAssignAgg(packer.ItemAgg(*r.At(j)));
  return sum;
}

// Feeds one decoded run to an encoder state: a run of equal items whole; a delta run as its first
// absolute value and then its remaining differences.
template <typename T>
void AppendDecodedRun(EncoderState<T>& state, SlabWriter<T>& w, const DecodedRun<T>& r) {
  if (r.count <= 0) return;
  if constexpr (std::is_same_v<T, int64_t>) {
    if (r.value) {
      state.Append(w, r.value);
      if (r.count > 1) state.AppendChunk(w, Run<T>{r.count - 1, r.step});
      return;
    }
  }
  state.AppendChunk(w, Run<T>{r.count, r.value});
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_CURSOR_OPS_H_
