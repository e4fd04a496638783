// Byte strings of the document format.
//
//   Bytes out;                      // an owned, growable byte string
//   ByteView view(out);             // a borrowed view; the owner must outlive it
//
// Owned bytes are a std::vector<uint8_t> so that the byte-string item type stays distinct from the
// UTF-8 string type (std::string) wherever both are template arguments.
#ifndef TAVRY_CRDT_ENCODING_BYTES_H_
#define TAVRY_CRDT_ENCODING_BYTES_H_

#include <cstdint>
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

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_BYTES_H_
