#include "base/uvarint.h"

namespace tavry::base {

// Byte by byte: push_back's room check is inline, where resize calls out to zero-fill the room.
// Flattened, or each push_back stays a call.
[[gnu::flatten]] void AppendLongUvarint(std::vector<uint8_t>& out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<uint8_t>(value | 0x80));
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace tavry::base
