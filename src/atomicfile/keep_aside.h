// Keeping a file this build cannot read before a write replaces it: whatever it holds may still
// be recovered by a person or a later build, so its text is copied beside it first.
//
//   if (TAVRY_ASSIGN_OR_RETURN(bool kept, KeepAside(path, text)); kept) base::Log("...");
//
// Thread safety: none of its own; the caller serialises the writers of `path`.
#ifndef TAVRY_ATOMICFILE_KEEP_ASIDE_H_
#define TAVRY_ATOMICFILE_KEEP_ASIDE_H_

#include <string>

#include "base/result.h"

namespace tavry::atomicfile {

inline constexpr char kUnreadableSuffix[] = ".unreadable";

// Writes `text` (what `path` holds now) to "<path>.unreadable" with mode 0600, an older copy that
// differs moved on to "<path>.unreadable.old" first. Whether it wrote: false when the copy holds
// `text` already. The first write's error.
base::Result<bool> KeepAside(const std::string& path, const std::string& text);

}  // namespace tavry::atomicfile

#endif  // TAVRY_ATOMICFILE_KEEP_ASIDE_H_
