// DecodedRun: a stretch of a slab's items as the engine's readers and splices see it, so that a
// run of a million equal items costs one entry, never a million.
//
//   DecodedRun<uint64_t> r{.start = 3, .count = 4, .value = 7};   // items 3..6 are 7
//   r.At(2);                                                       // 7
//
// For delta columns (item type int64_t) a run is arithmetic: item k is value + k * step (wrapping),
// which is how a stored run of equal differences reads back; `step` is 0 elsewhere. A null run has
// no value.
#ifndef TAVRY_CRDT_COLSTORE_DECODED_RUN_H_
#define TAVRY_CRDT_COLSTORE_DECODED_RUN_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "crdt/colstore/agg.h"

namespace tavry::crdt::colstore {

// The most items a column may hold (raw value columns excepted, whose items are real bytes).
// Run headers can claim 2^63 items in a few bytes; everything that walks items stays bounded by
// this cap, and running sums (at most 2^32 per item) cannot wrap below it.
inline constexpr int64_t kMaxColumnItems = int64_t{1} << 26;

template <typename T>
struct DecodedRun {
  int64_t start = 0;  // index of the first item inside its slab
  int64_t count = 0;
  std::optional<T> value;  // the first item; none for a null run
  int64_t step = 0;        // delta columns: the difference between neighbouring items

  std::optional<T> At(int64_t k) const {
    if constexpr (std::is_same_v<T, int64_t>) {
      if (!value) return std::nullopt;
      return static_cast<int64_t>(static_cast<uint64_t>(*value) +
                                  static_cast<uint64_t>(k) * static_cast<uint64_t>(step));
    } else {
      (void)k;
      return value;
    }
  }
  // The items [k1, k2) as a run of their own.
  DecodedRun Piece(int64_t k1, int64_t k2) const {
    DecodedRun out = *this;
    out.start = start + k1;
    out.count = k2 - k1;
    if constexpr (std::is_same_v<T, int64_t>) out.value = At(k1);
    return out;
  }
  // Items of one value: every item of a run with no step.
  bool Uniform() const { return step == 0; }
};

// Fills `out` with the runs that read(&run) sets (count, value and step) until it returns false,
// numbering their items from 0, at most `bound` of them (a slab's width in bytes: each run takes
// at least a byte). Each run is filled in place, which halves the cost of decoding a slab against
// building and pushing it; room for a slab's usual runs is made first, and no more, since a slab
// holding one long string is wide but has one run.
template <typename T, typename Read>
void FillRuns(std::vector<DecodedRun<T>>& out, size_t bound, Read&& read) {
  constexpr size_t kUsualRuns = 128;
  out.clear();
  out.reserve(std::min(bound, kUsualRuns));
  int64_t start = 0;
  for (size_t n = 0; n < bound; n++) {
    DecodedRun<T>& d = out.emplace_back();
    if (!read(&d)) {
      out.pop_back();
      break;
    }
    d.start = start;
    start += d.count;
  }
}

// Walks `runs` (in item order) as they stand after deleting `del` items at `at` and inserting
// there: keep(piece) for each surviving piece, insert() once at the insertion point, drop(piece)
// for each deleted piece.
template <typename T, typename Keep, typename Insert, typename Drop>
void SpliceRuns(const std::vector<DecodedRun<T>>& runs, int64_t at, int64_t del, Keep&& keep,
                Insert&& insert, Drop&& drop) {
  int64_t end = at + del;
  bool inserted = false;
  for (const DecodedRun<T>& r : runs) {
    int64_t s = r.start;
    int64_t e = s + r.count;
    if (s < at) keep(r.Piece(0, std::min(e, at) - s));
    if (!inserted && at < e) {
      insert();
      inserted = true;
    }
    int64_t ds = std::max(s, at), de = std::min(e, end);
    if (ds < de) drop(r.Piece(ds - s, de - s));
    int64_t ks = std::max(s, std::max(end, at));
    if (ks < e) keep(r.Piece(ks - s, e - s));
  }
  if (!inserted) insert();
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_DECODED_RUN_H_
