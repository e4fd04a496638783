/*
 * Strings and byte strings are stored as a ULEB128 length followed by that many bytes, while
 * packing or measuring a single boolean panics. Unpack reports malformed input as an error with a
 * reason; Read and MeasureLengthPrefixed just return false, which keeps them cheap inside loops.
 * Both routes check the length against the bytes left before they touch the content.
 */
#include "crdt/colstore/packer.h"

#include <fmt/format.h>

#include <memory>

#include "base/panic.h"

namespace tavry::crdt::colstore {

Error NewPackError(std::string msg) {
  return Error::FromNode(std::make_shared<PackError>(std::move(msg)));
}

void BoolPacker::Pack(const bool&, Bytes&) {
  throw base::Panic("vuvuri: bool values use alternating run encoding, not individual packing");
}
Result<Decoded<bool>> BoolPacker::Unpack(ByteView) {
  throw base::Panic("vuvuri: bool values use alternating run encoding, not individual packing");
}
int64_t BoolPacker::Width(const bool&) {
  throw base::Panic("vuvuri: bool values have no individual width");
}

Result<Decoded<size_t>> UnpackLength(ByteView b, const char* what) {
  TAVRY_ASSIGN_OR_RETURN(Decoded<uint64_t> len, encoding::ReadULEB128(b, 0));
  size_t have = b.size() - len.next;
  // Comparing with the bytes left, rather than adding the length to an offset, cannot wrap even
  // for a length near 2^64. For 05 61 62, have is 2 and the length 5 is refused.
  if (len.value > have) {
    // The length is printed as the signed number the format's readers see.
    return Error::New(fmt::format("{} data truncated: need {} bytes at offset {}, have {}", what,
                                  static_cast<int64_t>(len.value), len.next, have));
  }
  return Decoded<size_t>{static_cast<size_t>(len.value), len.next};
}

bool MeasureLengthPrefixed(const uint8_t* p, const uint8_t* end, size_t* n) {
  uint64_t len;
  size_t h;
  if (!UInt64Packer::Read(p, end, &len, &h)) return false;
  // A successful Read took h bytes from this range, so the subtraction cannot wrap. For 03 61 62
  // 63, len 3 fits in 4 - 1 and *n becomes 4.
  if (len > static_cast<uint64_t>(end - p) - h) return false;
  *n = h + static_cast<size_t>(len);
  return true;
}

void StrPacker::Pack(const std::string& v, Bytes& out) {
  encoding::AppendULEB128(out, v.size());
  out.insert(out.end(), v.begin(), v.end());
}

Result<Decoded<std::string>> StrPacker::Unpack(ByteView b) {
  TAVRY_ASSIGN_OR_RETURN(Decoded<size_t> len, UnpackLength(b, "string"));
  const char* start = reinterpret_cast<const char*>(b.data()) + len.next;
  return Decoded<std::string>{std::string(start, len.value), len.next + len.value};
}

bool StrPacker::Read(const uint8_t* p, const uint8_t* end, std::string* v, size_t* n) {
  uint64_t len = 0;
  size_t h = 0;
  if (!UInt64Packer::Read(p, end, &len, &h)) return false;
  if (len > static_cast<uint64_t>(end - p) - h) return false;
  // Reached only once the length is known to fit, so a failed read leaves *v as it was.
  v->assign(reinterpret_cast<const char*>(p) + h, static_cast<size_t>(len));
  *n = h + static_cast<size_t>(len);
  return true;
}

void BytesPacker::Pack(const Bytes& v, Bytes& out) {
  encoding::AppendULEB128(out, v.size());
  out.insert(out.end(), v.begin(), v.end());
}

Result<Decoded<Bytes>> BytesPacker::Unpack(ByteView b) {
  TAVRY_ASSIGN_OR_RETURN(Decoded<size_t> len, UnpackLength(b, "bytes"));
  auto start = b.begin() + static_cast<std::ptrdiff_t>(len.next);
  // The bytes are copied, so the result does not depend on the view b staying alive.
  return Decoded<Bytes>{Bytes(start, start + static_cast<std::ptrdiff_t>(len.value)),
                        len.next + len.value};
}

}  // namespace tavry::crdt::colstore
