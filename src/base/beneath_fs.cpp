/*
 * File operations on a path relative to a root folder, done through folder descriptors instead of
 * whole path strings. Each operation opens the root first, then reaches the target with
 * OpenBeneath or, where it acts on a directory entry, opens the parent folder and passes the last
 * element to an *at call. Failures are rebuilt with the full path and keep the errno, which
 * IsLinkRefusal later reads to tell a refused path from other errors.
 */
#include "base/beneath_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

#include "base/dir_names.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::base {
namespace {

// EIO stands in for an error that carries no errno.
int ErrnoOf(const Error& err) {
  const auto* os = As<OsErrorNode>(err);
  return os ? os->errno_value() : EIO;
}

std::string Full(const std::string& root, std::string_view rel) {
  std::string out = root;
  out += '/';
  out.append(rel);
  return out;
}

// The root folder for one operation: its own links followed, as the caller's.
Result<Fd> OpenRoot(const std::string& root) {
  // O_PATH is enough here, as the descriptor only serves as the starting point of other calls; it
  // needs no read permission on the folder.
  int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("open", root, errno);
  return Fd(fd);
}

// The folder holding `rel`'s last element and that element, with errors naming the whole path.
struct Parent {
  Fd dir;
  std::string leaf;
};

Result<Parent> ParentOf(const std::string& root, std::string_view rel, std::string_view op) {
  TAVRY_ASSIGN_OR_RETURN(Fd root_fd, OpenRoot(root));
  Parent out;
  // An error from here knows only part of the path, so just its errno is kept and joined to the
  // caller's operation and the full path.
  auto dir = OpenParentBeneath(root_fd.get(), rel, out.leaf);
  if (!dir.ok()) return OsError(op, Full(root, rel), ErrnoOf(dir.error()));
  out.dir = *std::move(dir);
  return out;
}

// ELOOP when the entry `leaf` in `dir` is a link, so it is left where it is; else 0.
int RefuseLink(const Parent& p) {
  // Also returns the errno of a failed lookup, so a missing entry gives ENOENT.
  struct stat st;
  if (fstatat(p.dir.get(), p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISLNK(st.st_mode) ? ELOOP : 0;
}

}  // namespace

// Splits "a/b/c/" into the folder "a/b", which it opens, and the leaf "c".
Result<Fd> OpenParentBeneath(int root_fd, std::string_view rel, std::string& leaf) {
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  const size_t slash = rel.rfind('/');
  leaf = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  // These leaves name no entry of their own, and an absolute path does not start at the root
  // folder. "" and "///" end up here as well, since stripping the slashes leaves nothing.
  if (leaf.empty() || leaf == "." || leaf == ".." || (!rel.empty() && rel.front() == '/')) {
    return OsError("open", rel, EXDEV);
  }
  if (slash == std::string_view::npos) {
    // The parent is the root itself. It is duplicated because the result owns its descriptor,
    // while root_fd stays the caller's.
    int fd = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return OsError("open", rel, errno);
    return Fd(fd);
  }
  return OpenBeneath(root_fd, rel.substr(0, slash), O_PATH | O_DIRECTORY);
}

bool IsLinkRefusal(const Error& err) {
  const auto* os = As<OsErrorNode>(err);
  return os && (os->errno_value() == ELOOP || os->errno_value() == EXDEV);
}

// A link as the last element is described, not followed or refused.
Result<struct stat> LstatBeneath(const std::string& root, std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Parent p, ParentOf(root, rel, "lstat"));
  struct stat st;
  if (fstatat(p.dir.get(), p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return OsError("lstat", Full(root, rel), errno);
  }
  return st;
}

Result<Fd> OpenFileBeneath(const std::string& root, std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Fd root_fd, OpenRoot(root));
  const std::string full = Full(root, rel);
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  auto fd = OpenBeneath(root_fd.get(), rel, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return OsError("open", full, ErrnoOf(fd.error()));
  struct stat st;
  // Asks the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (fstat(fd->get(), &st) != 0) return OsError("open", full, errno);
  if (!S_ISREG(st.st_mode)) return OsError("open", full, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return fd;
}

Result<std::string> ReadFileBeneath(const std::string& root, std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Fd fd, OpenFileBeneath(root, rel));
  return ReadToEnd(fd.get(), Full(root, rel));
}

Result<std::string> ReadFileHeadBeneath(const std::string& root, std::string_view rel,
                                        size_t limit) {
  TAVRY_ASSIGN_OR_RETURN(Fd fd, OpenFileBeneath(root, rel));
  // The descriptor's own entry in /proc opens the very file it holds, whatever its path says now.
  auto head = ReadFileHead("/proc/self/fd/" + std::to_string(fd.get()), limit);
  // Names the caller's path in the error instead of the /proc entry.
  if (!head.ok()) return OsError("read", Full(root, rel), ErrnoOf(head.error()));
  return head;
}

Result<std::unique_ptr<std::istream>> OpenStreamBeneath(const std::string& root,
                                                        std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Fd fd, OpenFileBeneath(root, rel));
  // The descriptor's own entry in /proc opens the very file it holds, whatever its path says now.
  auto in = std::make_unique<std::ifstream>("/proc/self/fd/" + std::to_string(fd.get()),
                                            std::ios::binary);
  if (!*in) return OsError("open", Full(root, rel), EIO);
  // The stream has opened the file for itself, so fd may close on return.
  return std::unique_ptr<std::istream>(std::move(in));
}

// Goes down one element at a time, making each folder if needed. Folders made before a failure
// stay, and an empty rel succeeds once the root opens.
Result<void> MakeDirsBeneath(const std::string& root, std::string_view rel, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Fd at, OpenRoot(root));
  const std::string full = Full(root, rel);
  size_t start = 0;
  while (start < rel.size()) {
    // Without a further slash, find gives npos and min turns it into the end of rel. "a//b" yields
    // "a", "" and "b", and the empty name is skipped.
    size_t end = std::min(rel.find('/', start), rel.size());
    const std::string name(rel.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return OsError("mkdir", full, EXDEV);
    // EEXIST says only that something has this name; the open below decides whether it is a
    // folder.
    if (mkdirat(at.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
      return OsError("mkdir", full, errno);
    }
    int next = openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat st;
      // With O_DIRECTORY and O_NOFOLLOW, a link and a plain file both fail with ENOTDIR. A second
      // look reports the link as ELOOP, so that IsLinkRefusal recognises it.
      const int err = errno == ENOTDIR &&
                              fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(st.st_mode)
                          ? ELOOP
                          : errno;
      return OsError("mkdir", full, err);
    }
    at = Fd(next);
  }
  return Ok();
}

Result<void> RemoveBeneath(const std::string& root, std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Parent p, ParentOf(root, rel, "remove"));
  struct stat st;
  if (fstatat(p.dir.get(), p.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return OsError("remove", Full(root, rel), errno);
  }
  if (S_ISLNK(st.st_mode)) return OsError("remove", Full(root, rel), ELOOP);
  // A folder is removed only when empty; otherwise unlinkat fails and its errno is returned.
  const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (unlinkat(p.dir.get(), p.leaf.c_str(), flags) != 0) {
    return OsError("remove", Full(root, rel), errno);
  }
  return Ok();
}

Result<void> RenameBeneath(const std::string& root, std::string_view from, std::string_view to,
                           bool no_replace) {
  TAVRY_ASSIGN_OR_RETURN(Parent src, ParentOf(root, from, "rename"));
  TAVRY_ASSIGN_OR_RETURN(Parent dst, ParentOf(root, to, "rename"));
  auto fail = [&](int err) { return OsError2("rename", Full(root, from), Full(root, to), err); };
  // Only the source is checked, and a missing source fails here too.
  if (int err = RefuseLink(src)) return fail(err);
  const char* a = src.leaf.c_str();
  const char* b = dst.leaf.c_str();
  if (renameat2(src.dir.get(), a, dst.dir.get(), b, no_replace ? RENAME_NOREPLACE : 0) == 0) {
    return Ok();
  }
  int err = errno;
  // A file system without RENAME_NOREPLACE answers EINVAL and a kernel without the call ENOSYS.
  // Then the target is looked up first and a plain rename follows. If EINVAL had another cause,
  // such as moving a folder into itself, renameat reports it again.
  if (no_replace && (err == EINVAL || err == ENOSYS)) {
    struct stat st;
    // The lookup does not follow links, so even a dangling link counts as an existing target.
    if (fstatat(dst.dir.get(), b, &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(EEXIST);
    if (renameat(src.dir.get(), a, dst.dir.get(), b) == 0) return Ok();
    err = errno;
  }
  return fail(err);
}

Result<std::vector<std::string>> ReadDirNamesBeneath(const std::string& root,
                                                     std::string_view rel) {
  TAVRY_ASSIGN_OR_RETURN(Fd root_fd, OpenRoot(root));
  const std::string full = Full(root, rel);
  // Opened for reading, not with O_PATH, because entries can't be listed through an O_PATH
  // descriptor.
  auto fd = OpenBeneath(root_fd.get(), rel, O_RDONLY | O_DIRECTORY);
  if (!fd.ok()) return OsError("open", full, ErrnoOf(fd.error()));
  return ReadDirNamesAt(fd->get(), full);
}

}  // namespace tavry::base
