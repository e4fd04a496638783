/*
 * Tells a scope's reserved document ids by their first eight bytes, and picks the scope that signs
 * a note's change.
 */
#include "membership/signing_scope.h"

#include <cstring>

namespace tavry::membership {

bool IsScopeOwnKind(const Id16& doc) {
  static constexpr uint8_t kPrefix[4] = {0xF0, 0x1D, 0xE4, 0x01};
  if (std::memcmp(doc.data(), kPrefix, 4) != 0) return false;
  for (const char* tag : {"SCPE", "PROF", "PURG", "DERV"}) {
    if (std::memcmp(doc.data() + 4, tag, 4) == 0) return true;
  }
  return false;
}

Id16 SigningScopeOfNote(const Id16& home, std::span<const Id16> carriers) {
  std::optional<Id16> best;
  for (const Id16& s : carriers) {
    // With home 01, the carriers 30, 01 and 20 give 20, whatever their order.
    if (s != home && (!best || s < *best)) best = s;
  }
  return best.value_or(home);
}

}  // namespace tavry::membership
