/*
 * Parses a temporary file's name back into its target.
 */
#include "atomicfile/temp_names.h"

#include <cstdint>

namespace tavry::atomicfile {

std::string_view TempTarget(std::string_view name) {
  // The last ".tmp" counts, so ".a.tmp.tmp7" gives "a.tmp".
  const size_t tmp = name.rfind(".tmp");
  if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return {};
  const std::string_view digits = name.substr(tmp + 4);
  // What CreateTemp draws, as std::to_string writes it.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return {};
  // At most ten digits reach this loop, so 64 bits cannot overflow before the range check.
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return {};
  return name.substr(1, tmp - 1);
}

}  // namespace tavry::atomicfile
