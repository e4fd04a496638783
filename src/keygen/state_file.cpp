/*
 * Writes a state file whole or takes it away, depending on whether there is any text.
 */
#include "keygen/state_file.h"

#include <filesystem>
#include <system_error>

#include "atomicfile/atomicfile.h"
#include "base/error.h"

namespace tavry::keygen {

base::Result<void> ReplaceOrRemove(const std::string& path, const std::string& text, mode_t mode) {
  std::error_code ec;
  if (text.empty()) {
    std::filesystem::remove(path, ec);
    return base::Ok();
  }
  // A folder that already exists sets no error, so just a real failure ends here.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return base::Error::New(ec.message());
  return atomicfile::WriteFile(path, text, mode);
}

}  // namespace tavry::keygen
