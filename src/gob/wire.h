// The numbers of the wire form. An unsigned number below 128 is one byte; a larger one is its
// byte count, negated, then its bytes big-endian, fewest first. A signed number travels as an
// unsigned one: its value shifted left by one, complemented when negative, with the sign in bit 0.
//
// Thread safety: a Reader belongs to one thread.
#ifndef TAVRY_GOB_WIRE_H_
#define TAVRY_GOB_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "base/result.h"

namespace tavry::gob {

// Well-known type ids of the wire form; a stream's own types count from kFirstUserId.
inline constexpr int64_t kBoolId = 1;
inline constexpr int64_t kIntId = 2;
inline constexpr int64_t kUintId = 3;
inline constexpr int64_t kFloatId = 4;
inline constexpr int64_t kBytesId = 5;
inline constexpr int64_t kStringId = 6;
inline constexpr int64_t kComplexId = 7;
inline constexpr int64_t kInterfaceId = 8;
inline constexpr int64_t kFirstUserId = 65;

void PutUint(std::string& out, uint64_t value);
void PutInt(std::string& out, int64_t value);
// A length-prefixed byte string.
void PutBytes(std::string& out, std::string_view bytes);

// Reads numbers and byte strings from a span it never reads past; every failure is a clear error
// ("gob: ...") and leaves the position undefined.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  base::Result<uint64_t> Uint();
  base::Result<int64_t> Int();
  // The next `n` bytes, refused when fewer are left.
  base::Result<std::string_view> Take(uint64_t n);
  // A length-prefixed byte string.
  base::Result<std::string_view> Bytes();
  // A count of items each at least `min_size` bytes long, refused when the bytes left could not
  // hold them, so that no caller sizes anything by a claim.
  base::Result<size_t> Count(size_t min_size);

  size_t left() const { return in_.size() - pos_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

// Reads a struct's fields up to its terminator: each field number (counting from 0) goes to
// `field`, which reads its value. A number at or past `field_count` is refused.
base::Result<void> ForEachField(Reader& in, uint64_t field_count,
                                absl::FunctionRef<base::Result<void>(uint64_t)> field);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_WIRE_H_
