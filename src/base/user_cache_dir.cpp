#include "base/user_cache_dir.h"

#include <cstdlib>

#include "base/path.h"

namespace tavry::base {

Result<std::string> UserCacheDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string dir = cache != nullptr ? cache : "";
  if (!dir.empty() && dir[0] == '/') return dir;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Error::New("neither $XDG_CACHE_HOME nor $HOME are defined");
  }
  return JoinPath(home, ".cache");
}

}  // namespace tavry::base
