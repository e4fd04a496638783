// The user's cache, runtime and configuration folders as the XDG base directories name them.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string cache, base::UserCacheDir());   // "/home/a/.cache"
#ifndef TAVRY_BASE_USER_CACHE_DIR_H_
#define TAVRY_BASE_USER_CACHE_DIR_H_

#include <string>

#include "base/result.h"

namespace tavry::base {

// XDG_CACHE_HOME when it is an absolute path, else HOME's ".cache"; fails with "neither
// $XDG_CACHE_HOME nor $HOME are defined" when HOME is unset or empty too.
Result<std::string> UserCacheDir();

// XDG_RUNTIME_DIR when set and not empty, else UserCacheDir: where sockets and other files that
// live while a program runs go.
Result<std::string> UserRuntimeOrCacheDir();

// XDG_CONFIG_HOME when set and not empty, else HOME's ".config"; fails with "neither
// $XDG_CONFIG_HOME nor $HOME are defined" when HOME is unset or empty too.
Result<std::string> UserConfigDir();

}  // namespace tavry::base

#endif  // TAVRY_BASE_USER_CACHE_DIR_H_
