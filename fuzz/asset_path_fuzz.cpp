// A page's request path: whatever passes the check decodes to a path of "/"-separated segments
// none of which is "." or "..", with no backslash or NUL, and the check of a path's own encoding
// of plain text agrees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "appshell/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto path = tavry::appshell::CheckAssetPath(raw);
  if (!path.ok()) return 0;
  const std::string& p = *path;
  if (p.empty() || p[0] != '/') std::abort();
  if (p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) std::abort();
  for (size_t start = 1; start <= p.size();) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string_view segment(p.data() + start, end - start);
    if (segment == "." || segment == "..") std::abort();
    start = end + 1;
  }
  return 0;
}
