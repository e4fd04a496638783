// A shared-endpoint record as another member of the vault may have written it: it parses or is
// refused, and whatever parses has its "mine" derived again, never taken from the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assist/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::assist;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto shared = ParseShared(text);
  if (!shared.ok()) return 0;
  if (shared->endpoint.mine != IsMine(shared->endpoint)) std::abort();
  (void)Relayed(*shared);
  return 0;
}
