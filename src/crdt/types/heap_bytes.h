// A heap block that holds a length and then that many bytes: the out-of-line form of the small
// values a document keeps by the million (scalars, map keys), which hold short bytes in place.
//
//   char* block = NewHeapBytes("a longer string value");
//   HeapBytesView(block);   // "a longer string value"
//   FreeHeapBytes(block);
#ifndef TAVRY_CRDT_TYPES_HEAP_BYTES_H_
#define TAVRY_CRDT_TYPES_HEAP_BYTES_H_

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace tavry::crdt::types {

// A new block holding a copy of `bytes`; the caller owns it and frees it with FreeHeapBytes.
inline char* NewHeapBytes(std::string_view bytes) {
  const uint64_t n = bytes.size();
  char* block = static_cast<char*>(::operator new(sizeof n + bytes.size()));
  std::memcpy(block, &n, sizeof n);
  if (!bytes.empty()) std::memcpy(block + sizeof n, bytes.data(), bytes.size());
  return block;
}

// The bytes `block` holds. REQUIRES: `block` came from NewHeapBytes and is not yet freed.
inline std::string_view HeapBytesView(const char* block) {
  uint64_t n;
  std::memcpy(&n, block, sizeof n);
  return {block + sizeof n, n};
}

inline void FreeHeapBytes(char* block) { ::operator delete(block); }

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_HEAP_BYTES_H_
