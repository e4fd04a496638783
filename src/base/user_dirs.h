// The user's folders as the XDG base directories name them.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string cache, base::UserCacheDir());    // "/home/a/.cache"
//   TAVRY_ASSIGN_OR_RETURN(std::string config, base::UserConfigDir());  // "/home/a/.config"
#ifndef TAVRY_BASE_USER_DIRS_H_
#define TAVRY_BASE_USER_DIRS_H_

#include <string>

#include "base/result.h"

namespace tavry::base {

// Each is its variable when that holds an absolute path, else the folder under HOME. A relative
// value is ignored, as the base directories ask: it would name a folder under whatever the
// working directory happens to be. Fails with "neither $<VAR> nor $HOME are defined" when HOME is
// unset or empty too.
Result<std::string> UserCacheDir();   // XDG_CACHE_HOME, else ".cache"
Result<std::string> UserConfigDir();  // XDG_CONFIG_HOME, else ".config"
Result<std::string> UserDataDir();    // XDG_DATA_HOME, else ".local/share"

// XDG_RUNTIME_DIR when it holds an absolute path, else UserCacheDir: where sockets and other
// files that live while a program runs go.
Result<std::string> UserRuntimeOrCacheDir();

}  // namespace tavry::base

#endif  // TAVRY_BASE_USER_DIRS_H_
