// The boolean cursor: alternating run lengths, the first run false. Every slab made here begins
// with a false run and decodes on its own.
//
//   Result<Loaded> l = boolLoad(stored);
//   std::optional<bool> v = boolDecodeAt(l->slabs[0], 4);
//
// Internal to the engine; BoolCursorOps (cursor_ops.h) is the interface. A boolean column has no
// nulls: a null written to it reads back as false.
#ifndef TAVRY_CRDT_COLSTORE_BOOL_CURSOR_H_
#define TAVRY_CRDT_COLSTORE_BOOL_CURSOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/colstore/cursor_ops.h"

namespace tavry::crdt::colstore {

Result<Loaded> boolLoad(ByteView data);
void boolDecodeRuns(const Slab& slab, std::vector<DecodedRun<bool>>& out);
std::vector<std::optional<bool>> boolDecodeAll(const Slab& slab);
std::optional<bool> boolDecodeAt(const Slab& slab, int64_t i);
// The true items among the first `offset`.
Acc boolAccBefore(const Slab& slab, int64_t offset);
void boolEncode(const std::vector<bool>& values, Bytes& out);
Slab boolInitEmpty(int64_t n);
SpliceResult boolSplice(const Slab& slab, int64_t offset, int64_t del,
                        const std::vector<bool>& values);

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_BOOL_CURSOR_H_
