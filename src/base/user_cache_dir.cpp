/*
 * Picks each folder from the environment, read afresh on each call, with a folder under HOME as
 * the fallback and an error when that is missing too. No folder is created or checked for
 * existence.
 */
#include "base/user_cache_dir.h"

#include <cstdlib>

#include "base/path.h"

namespace tavry::base {

Result<std::string> UserCacheDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // An unset variable becomes an empty string, since std::string cannot be built from null; the
  // next test then rejects both alike.
  std::string dir = cache != nullptr ? cache : "";
  if (!dir.empty() && dir[0] == '/') return dir;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Error::New("neither $XDG_CACHE_HOME nor $HOME are defined");
  }
  return JoinPath(home, ".cache");
}

Result<std::string> UserRuntimeOrCacheDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime);
  return UserCacheDir();
}

Result<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return JoinPath(home, ".config");
  return Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

}  // namespace tavry::base
