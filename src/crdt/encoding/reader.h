// Reader: a cursor over a byte string, for chunk headers, column metadata and value data.
//
//   Reader r(chunk);
//   TAVRY_ASSIGN_OR_RETURN(uint64_t count, r.ReadULEB128());
//   TAVRY_ASSIGN_OR_RETURN(ByteView body, r.ReadLenPrefixedBytes());
//
// The Reader does not copy its input: it and every view it hands out borrow the caller's bytes,
// which must outlive them. Each read starts at the current offset and, on success only, moves the
// offset past what it read (one exception: ReadLenPrefixedBytes, see there). Failures are the
// errors of leb128.h. A Reader is used by one thread; several may read the same bytes at once.
#ifndef TAVRY_CRDT_ENCODING_READER_H_
#define TAVRY_CRDT_ENCODING_READER_H_

#include <cstddef>
#include <cstdint>

#include "crdt/encoding/leb128.h"

namespace tavry::crdt::encoding {

class Reader {
 public:
  explicit Reader(ByteView data) : data_(data) {}

  Result<uint64_t> ReadULEB128();
  Result<int64_t> ReadSLEB128();
  // An unsigned length n, then n bytes. When the n bytes are missing the offset stays just past
  // the length.
  Result<ByteView> ReadLenPrefixedBytes();
  // The next n bytes; ErrUnexpectedEnd for a negative n or fewer than n remaining.
  Result<ByteView> ReadBytes(int64_t n);
  Result<uint8_t> ReadByte();
  Result<double> ReadFloat64();

  // Bytes from the offset to the end; reads nothing.
  size_t Remaining() const { return data_.size() - offset_; }
  // Whether the offset has reached the end; reads nothing.
  bool Done() const { return offset_ >= data_.size(); }

 private:
  ByteView data_;
  size_t offset_ = 0;
};

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_READER_H_
