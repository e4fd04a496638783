/*
 * Keeps at most two earlier texts beside the file: the latest copy and the one before it.
 */
#include "atomicfile/keep_aside.h"

#include "atomicfile/atomicfile.h"
#include "base/fs.h"

namespace tavry::atomicfile {

base::Result<bool> KeepAside(const std::string& path, const std::string& text) {
  const std::string aside = path + kUnreadableSuffix;
  base::Result<std::string> older = base::ReadFile(aside);
  if (older.ok() && *older == text) return false;
  // Must precede the next write, which replaces the older text.
  if (older.ok()) TAVRY_RETURN_IF_ERROR(WriteFile(aside + ".old", *older, 0600));
  TAVRY_RETURN_IF_ERROR(WriteFile(aside, text, 0600));
  return true;
}

}  // namespace tavry::atomicfile
