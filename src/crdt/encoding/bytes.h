// Byte strings of the document format.
//
//   Bytes out;                      // an owned, growable byte string
//   ByteView view(out);             // a borrowed view; the owner must outlive it
//
// Owned bytes are a std::vector<uint8_t> so that the byte-string item type stays distinct from the
// UTF-8 string type (std::string) wherever both are template arguments.
#ifndef TAVRY_CRDT_ENCODING_BYTES_H_
#define TAVRY_CRDT_ENCODING_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace tavry::crdt::encoding {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// A view of the bytes of a string.
inline ByteView AsBytes(std::string_view s) {
  return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Repeats the bytes of `out` from `from` to its end so that they stand there `times` times in all
// (`times` 0 drops them). Doubling what is copied, so a long repeat takes a few copies.
inline void RepeatTail(Bytes& out, size_t from, uint64_t times) {
  const size_t size = out.size() - from;
  if (times == 0 || size == 0) {
    out.resize(times == 0 ? from : out.size());
    return;
  }
  const size_t total = size * static_cast<size_t>(times);
  out.resize(from + total);
  uint8_t* base = out.data() + from;
  for (size_t done = size; done < total;) {
    size_t n = std::min(done, total - done);
    std::memcpy(base + done, base, n);
    done += n;
  }
}

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_BYTES_H_
