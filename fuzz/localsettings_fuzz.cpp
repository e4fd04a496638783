// Any settings file either fails to decode or decodes to settings whose written form reads back to
// the same written form (a pin with an id keeps only its id when written).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "localsettings/localsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::localsettings;
  auto decoded = Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.ok()) return 0;
  std::string encoded = Encode(*decoded);
  auto again = Decode(encoded);
  if (!again.ok() || Encode(*again) != encoded) std::abort();
  return 0;
}
