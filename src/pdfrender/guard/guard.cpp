#include "pdfrender/guard/guard.h"

#include <fmt/format.h>

namespace tavry::pdfrender::guard {

base::Error FaultError(std::string_view op, std::string_view what, const char* file, int line) {
  std::string site;
  if (file != nullptr && *file != '\0') {
    std::string_view path = file;
    // Paths are shown from the source tree's root so messages do not depend on the build folder.
    if (size_t at = path.rfind("src/"); at != std::string_view::npos) path.remove_prefix(at + 4);
    site = fmt::format(" (at {}:{})", path, line);
  }
  return base::Error::WrapText(fmt::format("{}: {}: {}{}", op, ErrInternal.Text(), what, site),
                               ErrInternal);
}

}  // namespace tavry::pdfrender::guard
