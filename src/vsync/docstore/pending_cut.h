// The record a store keeps of a history cut it is taking up from another device, until what
// this device had written behind the cut is put back: whether that was worked out yet, and the
// two saved documents of the note (as it stood, and without that writing).
//
//   version byte 1, flags byte (bit 0: worked out, bit 1: a restore follows),
//   [had uvarint+bytes, base uvarint+bytes]
#ifndef TAVRY_VSYNC_DOCSTORE_PENDING_CUT_H_
#define TAVRY_VSYNC_DOCSTORE_PENDING_CUT_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"

namespace tavry::vsync {

struct PendingCutBody {
  bool worked_out = false;
  bool has_restore = false;
  std::vector<uint8_t> had, base;
  friend bool operator==(const PendingCutBody&, const PendingCutBody&) = default;
};

std::vector<uint8_t> EncodePendingCut(const PendingCutBody& body);
// Nothing for bytes that are not such a record (a length past the end, trailing bytes, flags
// that do not fit together).
std::optional<PendingCutBody> DecodePendingCut(base::ByteSpan data);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_PENDING_CUT_H_
