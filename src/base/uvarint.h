// Unsigned LEB128 numbers ("uvarints"), the length and count form of the document format, the
// pack records and the snapshot records.
//
//   std::vector<uint8_t> out;
//   AppendUvarint(out, 300);                                   // AC 02
//   auto n = ReadUvarint<UvarintForms::kMinimal>(out);         // n->value == 300, n->size == 2
//
// Format: 7-bit groups, least significant first, bit 0x80 set on every byte but the last; at most
// kMaxUvarintSize bytes, the last of ten holding only the value's top bit (0 or 1). Writers emit
// the minimal form. Readers differ only in what they make of a longer form than the value needs
// (a last byte of zero after others): kMinimal refuses it, kAny takes it, as the store's record
// formats always have. Every reader refuses a value past 64 bits and input that ends inside a
// number, and never reads past the end it is given.
#ifndef TAVRY_BASE_UVARINT_H_
#define TAVRY_BASE_UVARINT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavry::base {

inline constexpr size_t kMaxUvarintSize = 10;

enum class UvarintForms { kAny, kMinimal };

enum class UvarintStatus {
  kOk,
  kEnd,       // the input ends inside the number
  kOverflow,  // the value needs more than 64 bits
  kOverlong,  // kMinimal only: a last byte of zero after others
};

// Reads a number from [p, end): on kOk sets *value and *size (the bytes taken). Past ten bytes,
// kMinimal reports a final zero byte as kOverlong and any other as kOverflow; kAny reports every
// one as kOverflow.
template <UvarintForms kForms>
inline UvarintStatus DecodeUvarint(const uint8_t* p, const uint8_t* end, uint64_t* value,
                                   size_t* size) {
  if (p < end && *p < 0x80) {  // the common one-byte form
    *value = *p;
    *size = 1;
    return UvarintStatus::kOk;
  }
  constexpr bool kMinimal = kForms == UvarintForms::kMinimal;
  uint64_t result = 0;
  unsigned shift = 0;
  for (const uint8_t* q = p;; ++q) {
    if (q >= end) return UvarintStatus::kEnd;
    uint8_t b = *q;
    if (shift >= 64 && (b != 0 || !kMinimal)) return UvarintStatus::kOverflow;
    if (shift < 64) result |= uint64_t{b & 0x7fu} << shift;
    unsigned merged_at = shift;
    shift += 7;
    if (b & 0x80) continue;
    if (kMinimal && q != p && b == 0) return UvarintStatus::kOverlong;
    if (merged_at >= 63 && b > 1) return UvarintStatus::kOverflow;
    *value = result;
    *size = static_cast<size_t>(q - p) + 1;
    return UvarintStatus::kOk;
  }
}

struct Uvarint {
  uint64_t value = 0;
  size_t size = 0;  // bytes taken
};

// The number at the start of `in`; nothing on any failure.
template <UvarintForms kForms>
inline std::optional<Uvarint> ReadUvarint(std::span<const uint8_t> in) {
  Uvarint out;
  if (DecodeUvarint<kForms>(in.data(), in.data() + in.size(), &out.value, &out.size) !=
      UvarintStatus::kOk) {
    return std::nullopt;
  }
  return out;
}

// The forms of more than one byte.
void AppendLongUvarint(std::vector<uint8_t>& out, uint64_t value);

// Appends the minimal form.
inline void AppendUvarint(std::vector<uint8_t>& out, uint64_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<uint8_t>(value));
    return;
  }
  AppendLongUvarint(out, value);
}

// Appends the minimal form to a byte string.
inline void AppendUvarint(std::string& out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>(value | 0x80));
  out.push_back(static_cast<char>(value));
}

// The bytes AppendUvarint appends for the value (1 for 0): seven bits a byte of the significant
// bits.
inline size_t UvarintSize(uint64_t value) {
  return static_cast<size_t>((64 - __builtin_clzll(value | 1) + 6) / 7);
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_UVARINT_H_
