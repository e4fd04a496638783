// The desktop's trash (the freedesktop trash folder, through GIO): a file moved there keeps a
// record of where it came from, so the user can restore it from the file manager.
//
//   TAVRY_RETURN_IF_ERROR(MoveToTrash("/home/ana/Notes/plan.md"));
//
// Thread safety: any thread.
#ifndef TAVRY_DESKTOP_DESKTOP_TRASH_H_
#define TAVRY_DESKTOP_DESKTOP_TRASH_H_

#include <string>

#include "base/result.h"

namespace tavry::desktop {

// Moves the file (a link itself, never its target) to the trash. Fails, leaving it where it is,
// when the trash cannot take it (a file system without a trash folder the user may write).
base::Result<void> MoveToTrash(const std::string& path);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_DESKTOP_TRASH_H_
