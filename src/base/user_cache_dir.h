// The user's cache folder as the XDG base directories name it.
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

}  // namespace tavry::base

#endif  // TAVRY_BASE_USER_CACHE_DIR_H_
