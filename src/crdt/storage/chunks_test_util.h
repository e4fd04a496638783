// Building saved inputs by hand in tests: a change body wrapped in its chunk header, and inputs
// made of several parts.
#ifndef TAVRY_CRDT_STORAGE_CHUNKS_TEST_UTIL_H_
#define TAVRY_CRDT_STORAGE_CHUNKS_TEST_UTIL_H_

#include <initializer_list>

#include "crdt/storage/chunk.h"

namespace tavry::crdt::storage {

inline Bytes WithHeader(ChunkType type, const Bytes& body) {
  Bytes out;
  AppendHeader(out, type, body);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tavry::crdt::storage

#endif  // TAVRY_CRDT_STORAGE_CHUNKS_TEST_UTIL_H_
