// Agent text as it may come: whatever the cleaner gives back is valid UTF-8, holds no hidden
// character and no remote picture or embed, so cleaning it again changes nothing. The passes must
// settle on their own: the cleaner logs only when they do not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/sanitize.h"
#include "base/log.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavry::base::SetLogSink([](std::string_view) { std::abort(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [clean, counts] = tavry::app::SanitizeAgentText(text);
  if (!tavry::base::ValidUTF8(clean)) std::abort();
  if (counts.hidden < 0 || counts.resources < 0) std::abort();
  auto [again, more] = tavry::app::SanitizeAgentText(clean);
  if (again != clean || more.hidden != 0 || more.resources != 0) std::abort();
  return 0;
}
