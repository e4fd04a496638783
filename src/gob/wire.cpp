/*
 * Encodes and decodes the numbers and length-prefixed strings of the wire form. The Put functions
 * append to the caller's string; a Reader moves one position forward through a view, and Int,
 * Bytes and Count all start from Uint. ForEachField walks a struct on top of that: its callback
 * must consume exactly its field's value, since the next delta is read from where it stops.
 */
#include "gob/wire.h"

#include <fmt/format.h>

namespace tavry::gob {

using base::Error;
using base::Result;

void PutUint(std::string& out, uint64_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
    return;
  }
  char bytes[8];
  int n = 0;
  for (uint64_t v = value; v != 0; v >>= 8) bytes[n++] = static_cast<char>(v & 0xff);
  // The count goes out as 256 - n, at least 0xF8 and so never mistaken for a one-byte value: 300
  // becomes FE 01 2C.
  out.push_back(static_cast<char>(256 - n));
  while (n > 0) out.push_back(bytes[--n]);
}

void PutInt(std::string& out, int64_t value) {
  // Complementing before the shift lets the smallest int64_t through without overflow; -3 becomes
  // 2, then 5.
  uint64_t u =
      value < 0 ? (~static_cast<uint64_t>(value) << 1) | 1 : static_cast<uint64_t>(value) << 1;
  PutUint(out, u);
}

void PutBytes(std::string& out, std::string_view bytes) {
  PutUint(out, bytes.size());
  out.append(bytes);
}

Result<uint64_t> Reader::Uint() {
  if (left() == 0) return Error::New("gob: the data ends inside a number");
  uint8_t first = static_cast<uint8_t>(in_[pos_++]);
  if (first < 0x80) return uint64_t{first};
  size_t n = 256 - first;
  if (n > 8) return Error::New(fmt::format("gob: a number of {} bytes", n));
  if (left() < n) return Error::New("gob: the data ends inside a number");
  uint64_t value = 0;
  for (size_t k = 0; k < n; ++k) value = (value << 8) | static_cast<uint8_t>(in_[pos_++]);
  return value;
}

Result<int64_t> Reader::Int() {
  TAVRY_ASSIGN_OR_RETURN(uint64_t u, Uint());
  uint64_t magnitude = u >> 1;
  return static_cast<int64_t>((u & 1) != 0 ? ~magnitude : magnitude);
}

Result<std::string_view> Reader::Take(uint64_t n) {
  if (n > left()) {
    return Error::New(fmt::format("gob: {} bytes claimed where {} are left", n, left()));
  }
  std::string_view part = in_.substr(pos_, n);
  pos_ += n;
  return part;
}

Result<std::string_view> Reader::Bytes() {
  TAVRY_ASSIGN_OR_RETURN(uint64_t n, Uint());
  return Take(n);
}

Result<size_t> Reader::Count(size_t min_size) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t n, Uint());
  // Dividing the bytes left, rather than multiplying the claim, keeps a huge n from overflowing;
  // min_size must not be 0.
  if (n > left() / min_size) {
    return Error::New(fmt::format("gob: {} items claimed where {} bytes are left", n, left()));
  }
  return static_cast<size_t>(n);
}

Result<void> ForEachField(Reader& in, uint64_t field_count,
                          absl::FunctionRef<Result<void>(uint64_t)> field) {
  uint64_t number = 0;  // one past the last field read
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(uint64_t delta, in.Uint());
    if (delta == 0) return base::Ok();
    // `number` never exceeds field_count, so the subtraction cannot wrap, and a huge delta is
    // refused before it is added.
    if (delta > field_count - number) return Error::New("gob: a field number past its type");
    number += delta;
    TAVRY_RETURN_IF_ERROR(field(number - 1));
  }
}

}  // namespace tavry::gob
