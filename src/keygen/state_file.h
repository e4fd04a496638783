// The small plain state files of the vault's hidden "state" folder that key changes keep: written
// whole by an atomic replace, their folder made when missing, and removed once they hold nothing.
//
//   TAVRY_RETURN_IF_ERROR(ReplaceOrRemove(path, owed.empty() ? "" : Dump(owed), 0600));
//
// Thread safety: none of its own; callers serialise the writes of one file.
#ifndef TAVRY_KEYGEN_STATE_FILE_H_
#define TAVRY_KEYGEN_STATE_FILE_H_

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace tavry::keygen {

// Removes the file at `path` when `text` is empty (a missing file is no error), else writes
// `text` there with `mode`. The folder's and the write's errors.
base::Result<void> ReplaceOrRemove(const std::string& path, const std::string& text, mode_t mode);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_STATE_FILE_H_
