// Packers: how one item of each item type is written inside a column and what the engine derives
// from it (its aggregate, its absolute contribution, whether it is the type's empty value).
//
//   Bytes out;
//   UInt64Packer::Pack(300, out);                      // AC 02
//   Packer<uint64_t> p = PackerOf<ValueMetaPacker>();  // the same operations as a runtime record
//   p.ItemAgg((10 << 4) | 6);                          // 10: a value-metadata item weighs its
//   length
//
// Each packer is a stateless struct of static functions, used directly by the cursors' inner loops;
// PackerOf makes the runtime record (`Packer<T>`) that the cursor tables carry. Unpack returns the
// decoding errors of crdt/encoding or a truncation error for strings and byte strings. The boolean
// packer's Pack, Unpack and Width are caller errors and throw base::Panic.
#ifndef TAVRY_CRDT_COLSTORE_PACKER_H_
#define TAVRY_CRDT_COLSTORE_PACKER_H_

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "crdt/colstore/agg.h"
#include "crdt/encoding/leb128.h"

namespace tavry::crdt::colstore {

using base::Error;
using base::Result;
using encoding::Bytes;
using encoding::ByteView;
using encoding::Decoded;

// The engine's error with a fixed message, such as "column length mismatch".
class PackError : public base::ErrorNode {
 public:
  using ErrorNode::ErrorNode;
};
Error NewPackError(std::string msg);

// The runtime form of a packer, held by every cursor table.
template <typename T>
struct Packer {
  int64_t (*Abs)(const T&);
  bool (*IsEmpty)(const T&);
  Agg (*ItemAgg)(const T&);
  void (*Pack)(const T&, Bytes&);
  // The item at the start of the bytes and the number of bytes it took.
  Result<Decoded<T>> (*Unpack)(ByteView);
  int64_t (*Width)(const T&);
};

template <typename P>
constexpr Packer<typename P::Item> PackerOf() {
  return {P::Abs, P::IsEmpty, P::ItemAgg, P::Pack, P::Unpack, P::Width};
}

// Past k numbers in LEB128 form, null when the bytes end first. A number ends at its first byte
// below 0x80, so numbers are counted without a branch on their widths.
inline const uint8_t* SkipNumbers(const uint8_t* p, const uint8_t* end, int64_t k) {
  for (; k > 0; p++) {
    if (p >= end) return nullptr;
    k -= *p < 0x80 ? 1 : 0;
  }
  return p;
}

struct UInt64Packer {
  using Item = uint64_t;
  static int64_t Abs(const uint64_t&) { return 0; }
  static bool IsEmpty(const uint64_t& v) { return v == 0; }
  static Agg ItemAgg(const uint64_t& v) { return AggFromUint64(v); }
  static void Pack(const uint64_t& v, Bytes& out) { encoding::AppendULEB128(out, v); }
  static Result<Decoded<uint64_t>> Unpack(ByteView b) { return encoding::ReadULEB128(b, 0); }
  static int64_t Width(const uint64_t& v) { return encoding::ULEBSize(v); }

  // The fast forms of the cursors' loops: false on malformed bytes (Unpack then tells why).
  static bool Read(const uint8_t* p, const uint8_t* end, uint64_t* v, size_t* n) {
    // Numbers below 2^14, most items, are read inline in the cursors' loops and without a branch
    // on their width; the rest, and malformed bytes, go the long way.
    if (end - p >= 2) {
      uint64_t b0 = p[0], b1 = p[1];
      uint64_t wide = b0 >> 7;
      if (wide == 0 || (b1 < 0x80 && b1 != 0)) {
        *v = (b0 & 0x7f) | ((b1 << 7) & (uint64_t{0} - wide));
        *n = 1 + wide;
        return true;
      }
    }
    return encoding::DecodeULEB(p, end, v, n) == encoding::LebStatus::kOk;
  }
  static bool Measure(const uint8_t* p, const uint8_t* end, size_t* n, Agg* agg) {
    uint64_t v;
    if (!Read(p, end, &v, n)) return false;
    *agg = ItemAgg(v);
    return true;
  }
  // Past k values; null when the bytes end first.
  static const uint8_t* Skip(const uint8_t* p, const uint8_t* end, int64_t k) {
    return SkipNumbers(p, end, k);
  }
};

// Value metadata: (byte length << 4) | type code; an item weighs its value's byte length.
struct ValueMetaPacker : UInt64Packer {
  static Agg ItemAgg(const uint64_t& v) { return AggFromUint64(v >> 4); }
  static bool Measure(const uint8_t* p, const uint8_t* end, size_t* n, Agg* agg) {
    uint64_t v;
    if (!Read(p, end, &v, n)) return false;
    *agg = ItemAgg(v);
    return true;
  }
};

struct Int64Packer {
  using Item = int64_t;
  static int64_t Abs(const int64_t& v) { return v; }
  static bool IsEmpty(const int64_t& v) { return v == 0; }
  static Agg ItemAgg(const int64_t& v) { return AggFromInt64(v); }
  static void Pack(const int64_t& v, Bytes& out) { encoding::AppendSLEB128(out, v); }
  static Result<Decoded<int64_t>> Unpack(ByteView b) { return encoding::ReadSLEB128(b, 0); }
  static int64_t Width(const int64_t& v) { return encoding::SLEBSize(v); }

  static bool Read(const uint8_t* p, const uint8_t* end, int64_t* v, size_t* n) {
    if (p < end && *p < 0x80) {  // -64..63: kept inline in the cursors' loops
      *v = *p < 0x40 ? int64_t{*p} : int64_t{*p} - 0x80;
      *n = 1;
      return true;
    }
    return encoding::DecodeSLEB(p, end, v, n) == encoding::LebStatus::kOk;
  }
  static bool Measure(const uint8_t* p, const uint8_t* end, size_t* n, Agg* agg) {
    int64_t v;
    if (!Read(p, end, &v, n)) return false;
    *agg = ItemAgg(v);
    return true;
  }
  static const uint8_t* Skip(const uint8_t* p, const uint8_t* end, int64_t k) {
    return SkipNumbers(p, end, k);
  }
};

struct BoolPacker {
  using Item = bool;
  static int64_t Abs(const bool&) { return 0; }
  static bool IsEmpty(const bool& v) { return !v; }
  static Agg ItemAgg(const bool& v) { return v ? AggFrom(1) : Agg(); }
  [[noreturn]] static void Pack(const bool&, Bytes&);
  [[noreturn]] static Result<Decoded<bool>> Unpack(ByteView);
  [[noreturn]] static int64_t Width(const bool&);
};

// Shared by the string and byte-string packers: a length, then that many bytes.
Result<Decoded<size_t>> UnpackLength(ByteView b, const char* what);
bool MeasureLengthPrefixed(const uint8_t* p, const uint8_t* end, size_t* n);

struct StrPacker {
  using Item = std::string;
  static int64_t Abs(const std::string&) { return 0; }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
  static Agg ItemAgg(const std::string&) { return Agg(); }
  static void Pack(const std::string& v, Bytes& out);
  static Result<Decoded<std::string>> Unpack(ByteView b);
  static int64_t Width(const std::string& v) {
    return static_cast<int64_t>(v.size()) + encoding::ULEBSize(v.size());
  }

  static bool Read(const uint8_t* p, const uint8_t* end, std::string* v, size_t* n);
  static bool Measure(const uint8_t* p, const uint8_t* end, size_t* n, Agg* agg) {
    *agg = Agg();
    return MeasureLengthPrefixed(p, end, n);
  }
  static const uint8_t* Skip(const uint8_t* p, const uint8_t* end, int64_t k) {
    for (size_t n = 0; k > 0; k--, p += n) {
      if (!MeasureLengthPrefixed(p, end, &n)) return nullptr;
    }
    return p;
  }
};

struct BytesPacker {
  using Item = Bytes;
  static int64_t Abs(const Bytes&) { return 0; }
  static bool IsEmpty(const Bytes& v) { return v.empty(); }
  static Agg ItemAgg(const Bytes&) { return Agg(); }
  static void Pack(const Bytes& v, Bytes& out);
  static Result<Decoded<Bytes>> Unpack(ByteView b);
  static int64_t Width(const Bytes& v) {
    return static_cast<int64_t>(v.size()) + encoding::ULEBSize(v.size());
  }
};

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_PACKER_H_
