// The space free for the program where a path lives or will live.
#ifndef TAVRY_MODELFETCH_FREE_BYTES_H_
#define TAVRY_MODELFETCH_FREE_BYTES_H_

#include <cstdint>
#include <string>

#include "base/result.h"

namespace tavry::modelfetch {

// Bytes available to unprivileged users on the file system holding `path` or, when it does not
// exist yet, its nearest existing ancestor; the statvfs error when the file system cannot be asked.
base::Result<int64_t> FreeBytes(const std::string& path);

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_FREE_BYTES_H_
