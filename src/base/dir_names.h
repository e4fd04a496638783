// The names in a folder already open, for the readers by path and below a folder alike.
#ifndef TAVRY_BASE_DIR_NAMES_H_
#define TAVRY_BASE_DIR_NAMES_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::base {

// The names in the open folder `fd` (which stays open), in byte order, without "." and "..";
// "open <name>: ..." or "readdirent <name>: ..." on failure.
Result<std::vector<std::string>> ReadDirNamesAt(int fd, const std::string& name);

}  // namespace tavry::base

#endif  // TAVRY_BASE_DIR_NAMES_H_
