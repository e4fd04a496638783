// The settings file as it may be found on disk: whatever decodes writes back to bytes that decode
// to the same record and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavry/config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = tavry::DecodeAppConfig(text);
  if (!config.ok()) return 0;
  std::string written = tavry::EncodeAppConfig(*config);
  auto again = tavry::DecodeAppConfig(written);
  if (!again.ok() || !(*again == *config)) std::abort();
  if (tavry::EncodeAppConfig(*again) != written) std::abort();
  return 0;
}
