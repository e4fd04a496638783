// The delta cursor: signed columns stored as run-length differences. Every slab carries in its
// `abs` the value its first difference counts from, so each slab decodes on its own.
//
//   Result<Loaded> l = deltaLoad(stored);
//   std::optional<int64_t> v = deltaDecodeAt(l->slabs[1], 0);   // an absolute value
//
// Internal to the engine; DeltaCursorOps (cursor_ops.h) is the interface. Everything handed out
// or taken in is an absolute value; sums of differences wrap modulo 2^64.
//
// Running sums of delta slabs: a slab's `acc` sums the aggregates of its stored differences, while
// the column iterator sums the aggregates of the absolute values it decodes. The two disagree, and
// nothing in the system reads the running sum of a delta column, so both stay as the format's
// original engine has them.
#ifndef TAVRY_CRDT_COLSTORE_DELTA_CURSOR_H_
#define TAVRY_CRDT_COLSTORE_DELTA_CURSOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/colstore/rle_cursor.h"

namespace tavry::crdt::colstore {

Result<Loaded> deltaLoad(ByteView data);
void deltaComputeMinMax(std::vector<Slab>& slabs);
void deltaDecodeRuns(const Slab& slab, std::vector<DecodedRun<int64_t>>& out);
std::vector<std::optional<int64_t>> deltaDecodeAllAbsolute(const Slab& slab);
std::optional<int64_t> deltaDecodeAt(const Slab& slab, int64_t i);
// The aggregates of the absolute values of the first `offset` items.
Acc deltaAccBefore(const Slab& slab, int64_t offset);
Slab deltaInitEmpty(int64_t n);
void deltaEncode(const std::vector<int64_t>& values, Bytes& out);
SpliceResult deltaSplice(const Slab& slab, int64_t offset, int64_t del,
                         const std::vector<int64_t>& values);

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_DELTA_CURSOR_H_
