/*
 * Resolves the folders through one shared rule: the variable if absolute, else a fixed folder
 * under HOME, else an error.
 */
#include "base/user_dirs.h"

#include <cstdlib>

#include "base/path.h"

namespace tavry::base {
namespace {

Result<std::string> UserDir(const char* var, const char* under_home) {
  const char* set = std::getenv(var);
  // The first character settles it: an empty value holds just the terminator there, so it falls
  // through to HOME as a relative one does.
  if (set != nullptr && set[0] == '/') return std::string(set);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Error::New(std::string("neither $") + var + " nor $HOME are defined");
  }
  return JoinPath(home, under_home);
}

}  // namespace

Result<std::string> UserCacheDir() { return UserDir("XDG_CACHE_HOME", ".cache"); }
Result<std::string> UserConfigDir() { return UserDir("XDG_CONFIG_HOME", ".config"); }
Result<std::string> UserDataDir() { return UserDir("XDG_DATA_HOME", ".local/share"); }

Result<std::string> UserRuntimeOrCacheDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime);
  // A failure here therefore names $XDG_CACHE_HOME, not the runtime variable.
  return UserCacheDir();
}

}  // namespace tavry::base
