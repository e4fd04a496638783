// The raw cursor: a raw value column holds the bytes of all values back to back; one item is one
// byte. Loading makes one slab of all the bytes; splicing cuts its result into slabs of 4096 bytes.
//
//   Result<Loaded> l = rawLoad(stored);                 // never fails
//   SpliceResult r = rawSplice(l->slabs[0], 2, 0, {Bytes{0x61}});
//
// Internal to the engine; RawCursorOps (cursor_ops.h) is the interface.
#ifndef TAVRY_CRDT_COLSTORE_RAW_CURSOR_H_
#define TAVRY_CRDT_COLSTORE_RAW_CURSOR_H_

#include "crdt/colstore/cursor_ops.h"

namespace tavry::crdt::colstore {

Result<Loaded> rawLoad(ByteView data);
// An offset past the slab's bytes (a raw column of nulls holds none) inserts at their end.
SpliceResult rawSplice(const Slab& slab, int64_t offset, int64_t del,
                       const std::vector<Bytes>& values);

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_RAW_CURSOR_H_
