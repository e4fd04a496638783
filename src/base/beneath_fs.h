// File operations on a path below a folder (a vault), none of which follows a symbolic link on
// the way or at the end: each opens the folder afresh and reaches the entry through OpenBeneath,
// so a folder swapped for a link to elsewhere, by a sync tool, an unzip or another user, leads
// nowhere outside. A link where a file or folder was is refused with ELOOP (left in place, never
// read, written, renamed or removed through); `..`, an absolute or an empty path with EXDEV.
//
//   auto text = base::ReadFileBeneath(root, "Projects/Plan.md");
//   if (!text.ok() && base::IsLinkRefusal(text.error())) ...  // a link stands on the way
//
// `root` is the caller's own folder: links in it are followed. Every error is an OsError naming
// `root + "/" + rel`, so Is(err, ErrNotExist) works as for the plain helpers of base/fs.h.
// Thread safety: plain system calls; any thread.
#ifndef TAVRY_BASE_BENEATH_FS_H_
#define TAVRY_BASE_BENEATH_FS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/open_beneath.h"
#include "base/result.h"

namespace tavry::base {

// The folder that holds `rel`'s last element, opened O_PATH below `root_fd` (a duplicate of
// `root_fd` for a path of one element), and that element in `leaf`. Errors as OpenBeneath.
Result<Fd> OpenParentBeneath(int root_fd, std::string_view rel, std::string& leaf);

// Whether `err` is the refusal of a symbolic link (ELOOP) or of a path that would climb out.
bool IsLinkRefusal(const Error& err);

// The entry's own details; a link at the end is described, not followed (so callers see
// S_ISLNK), a link on the way refused.
Result<struct stat> LstatBeneath(const std::string& root, std::string_view rel);

// The regular file opened for reading (non-blocking, so a pipe in its place holds no one up); a
// link at the end is refused too, anything but a regular file with EINVAL (EISDIR for a folder).
Result<Fd> OpenFileBeneath(const std::string& root, std::string_view rel);

// The whole regular file, as OpenFileBeneath reaches it.
Result<std::string> ReadFileBeneath(const std::string& root, std::string_view rel);

// At most the first `limit` bytes of the regular file, as OpenFileBeneath reaches it.
Result<std::string> ReadFileHeadBeneath(const std::string& root, std::string_view rel,
                                        size_t limit);

// The regular file as a stream, as OpenFileBeneath reaches it (for readers that take one).
Result<std::unique_ptr<std::istream>> OpenStreamBeneath(const std::string& root,
                                                        std::string_view rel);

// Creates the folder `rel` and every missing folder above it with `mode` (before the umask); a
// folder already there is no error, anything else there fails (ELOOP for a link, ENOTDIR).
Result<void> MakeDirsBeneath(const std::string& root, std::string_view rel, mode_t mode);

// Removes a file or an empty folder; a link there is left and refused.
Result<void> RemoveBeneath(const std::string& root, std::string_view rel);

// Renames `from` to `to`, both below `root`; with `no_replace` never over an existing entry
// (EEXIST), checked right before a plain rename where the file system lacks the flag. A link at
// `from` is left and refused.
Result<void> RenameBeneath(const std::string& root, std::string_view from, std::string_view to,
                           bool no_replace);

// The names in the folder `rel` (not "." and ".."), in byte order.
Result<std::vector<std::string>> ReadDirNamesBeneath(const std::string& root, std::string_view rel);

}  // namespace tavry::base

#endif  // TAVRY_BASE_BENEATH_FS_H_
