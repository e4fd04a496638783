// Arbitrary text through the deep-link reader: nothing crashes, and every link read writes back to
// a text that reads as the same link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notelink/notelink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<tavry::notelink::Link> link = tavry::notelink::Parse(text);
  if (!link) return 0;
  std::optional<tavry::notelink::Link> again = tavry::notelink::Parse(link->String());
  if (!again || !(*again == *link)) std::abort();
  return 0;
}
