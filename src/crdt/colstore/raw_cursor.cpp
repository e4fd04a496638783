/*
 * One item is one byte here, so item offsets serve directly as byte offsets. A splice joins the
 * kept head, the new values and the kept tail in a fresh buffer, then cuts that into slabs.
 */
#include "crdt/colstore/raw_cursor.h"

#include <algorithm>

namespace tavry::crdt::colstore {
namespace {
constexpr int64_t kSlabSize = 4096;
}

Result<Loaded> rawLoad(ByteView data) {
  if (data.empty()) return Loaded{};
  int64_t n = static_cast<int64_t>(data.size());
  Loaded out;
  out.slabs.push_back(MakeSlab(data, n, Acc(), 0));
  out.count = n;
  return out;
}

SpliceResult rawSplice(const Slab& slab, int64_t offset, int64_t del,
                       const std::vector<Bytes>& values) {
  ByteView old = slab.Bytes();
  int64_t n = static_cast<int64_t>(old.size());
  offset = std::clamp<int64_t>(offset, 0, n);
  SpliceResult out;
  // Deleting 5 items at offset 8 of 10 gives del 2 and overflow 3.
  if (offset + del > n) {
    out.del = n - offset;
    out.overflow = offset + del - n;
  } else {
    out.del = del;
  }
  auto buf = std::make_shared<Bytes>();
  buf->insert(buf->end(), old.begin(), old.begin() + offset);
  for (const Bytes& v : values) {
    buf->insert(buf->end(), v.begin(), v.end());
    out.add += static_cast<int64_t>(v.size());
  }
  buf->insert(buf->end(), old.begin() + offset + out.del, old.end());
  // Cutting waits until the last insert, since growing buf could move the bytes the views point
  // to. 5000 bytes give slabs of 4096 and 904.
  for (size_t at = 0; at < buf->size(); at += kSlabSize) {
    size_t len = std::min<size_t>(kSlabSize, buf->size() - at);
    out.slabs.emplace_back(buf, ByteView(buf->data() + at, len), static_cast<int64_t>(len), Acc(),
                           0);
  }
  if (out.slabs.empty()) out.slabs.emplace_back();
  return out;
}

}  // namespace tavry::crdt::colstore
