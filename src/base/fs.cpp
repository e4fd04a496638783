/*
 * Wraps POSIX file calls so that failures come back as Result errors carrying the operation and
 * the path. The whole-file readers end in one growing read loop, while the two head readers share
 * a bounded one that accepts only regular files. WalkTree and RemoveAll build on Lstat and the
 * sorted folder listing, each driving its own stack instead of recursing. Since errno is
 * overwritten by later calls, it is saved or turned into an error before any cleanup runs.
 */
#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/dir_names.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::base {

// Works from the far end: it recurses until an ancestor exists, then makes one folder per level on
// the way back. For "/v/a/b" with only "/v" present, the inner call makes "/v/a" and the outer one
// "/v/a/b".
Result<void> MakeDirs(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return OsError("mkdir", path, ENOTDIR);
  }
  std::string parent = DirPath(path);
  // Ends the recursion at the root, at the current folder, or where DirPath gives the path back
  // unchanged.
  if (parent != path && parent != "." && parent != "/") {
    TAVRY_RETURN_IF_ERROR(MakeDirs(parent, mode));
  }
  if (mkdir(path.c_str(), mode) != 0) {
    // Kept because the stat below overwrites errno, and the error to report is mkdir's.
    int err = errno;
    // Another writer may have made it meanwhile.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return OsError("mkdir", path, err);
  }
  return Ok();
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OsError("open", path, errno);
  return ReadOpenFile(fd, path);
}

Result<std::string> ReadOpenFile(int fd, const std::string& path) {
  // The result, including any error text made from errno, is complete before close runs, and both
  // outcomes reach the close.
  auto out = ReadToEnd(fd, path);
  close(fd);
  return out;
}

Result<std::string> ReadToEnd(int fd, const std::string& name) {
  // Read straight into the answer, sized once to the file's size (and one byte more, so that the
  // end shows without growing) rather than doubling through fresh pages or copying each block; a
  // size the file no longer has only costs more growth.
  size_t room = 65536;
  struct stat st;
  // A 100-byte file gets 101 bytes of room: the first read fills 100 and the next, asking for one
  // more, returns 0 and ends the loop. Pipes and files that state size 0 keep the 64 KiB start.
  // The stated size counts only up to 1 GiB, beyond which the buffer grows as it fills.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    room = static_cast<size_t>(std::min<off_t>(st.st_size, off_t{1} << 30)) + 1;
  }
  std::string out(room, '\0');
  size_t got = 0;
  while (true) {
    // Grows by half, but by at least 64 KiB, so 65536 becomes 131072. Without free room, read
    // would be asked for 0 bytes and its 0 would pass for the end of the file.
    if (got == out.size()) out.resize(out.size() + std::max<size_t>(out.size() / 2, 65536));
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsError("read", name, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes that were room but never read.
  out.resize(got);
  return out;
}

namespace {

// The type is checked on the open descriptor rather than on the path, so the check and the reads
// concern the same file even if the path is replaced in between. `flags` is added to the open
// flags.
Result<std::string> ReadHead(const std::string& path, size_t limit, int flags) {
  // Non-blocking, so a pipe put in the file's place cannot hold up the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
  if (fd < 0) return OsError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::New("open " + path + ": not a regular file");
  }
  std::string out;
  char buf[64 * 1024];
  while (out.size() < limit) {
    // Never asks beyond the limit: with a limit of 100000, a full first read of 65536 leaves at
    // most 34464 for the next. A limit of 0 gives an empty text, but still only after the open and
    // the type check.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return OsError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> ReadFileHead(const std::string& path, size_t limit) {
  return ReadHead(path, limit, 0);
}

Result<std::string> ReadOwnFileHead(const std::string& path, size_t limit) {
  return ReadHead(path, limit, O_NOFOLLOW);
}

Result<struct stat> Lstat(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return OsError("lstat", path, errno);
  return st;
}

// Tries unlink first and rmdir second, without asking for the type beforehand.
Result<void> Remove(const std::string& path) {
  if (unlink(path.c_str()) == 0) return Ok();
  int err = errno;
  if (rmdir(path.c_str()) == 0) return Ok();
  // ENOTDIR from rmdir only says that the entry is no folder, so unlink's error is the one that
  // explains the failure. Otherwise rmdir's is more telling, such as ENOTEMPTY for a folder with
  // entries.
  if (errno != ENOTDIR) err = errno;
  return OsError("remove", path, err);
}

Result<void> RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok();
  int err = errno;
  // Either the file system does not know the flag (EINVAL) or the kernel lacks the call (ENOSYS).
  // Other errors, EEXIST among them, are reported as they came.
  if (err == EINVAL || err == ENOSYS) {
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
      err = EEXIST;
    } else if (rename(from.c_str(), to.c_str()) == 0) {
      return Ok();
    } else {
      err = errno;
    }
  }
  return OsError2("rename", from, to, err);
}

Result<void> SyncDir(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("open", path, errno);
  const int synced = fsync(fd);
  // Read before close, which may change errno; it is used only when fsync failed.
  const int err = errno;
  close(fd);
  if (synced != 0) return OsError("sync", path, err);
  return Ok();
}

// The duplicate shares its read position with `fd`, so the listing starts where `fd` stands and
// moves it along.
Result<std::vector<std::string>> ReadDirNamesAt(int fd, const std::string& name) {
  // The stream takes its own descriptor over, so the caller's stays open.
  int raw = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (raw < 0) return OsError("open", name, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(raw), closedir);
  if (!dir) {
    const int err = errno;
    // On success closedir also closes `raw`; when fdopendir fails nothing owns it, so it is closed
    // by hand.
    close(raw);
    return OsError("open", name, err);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only a changed errno tells them
  // apart, hence the reset before the loop.
  errno = 0;
  while (struct dirent* entry = readdir(dir.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  if (errno != 0) return OsError("readdirent", name, errno);
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> ReadDirNames(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("open", path, errno);
  auto names = ReadDirNamesAt(fd, path);
  close(fd);
  return names;
}

Result<void> WalkTree(
    const std::string& root,
    const std::function<bool(const std::string& rel, const struct stat& st)>& visit,
    WalkErrors errors) {
  std::vector<std::string> pending;
  // The folder's names, pushed in reverse so they come off in byte order.
  auto push_children = [&](const std::string& rel) -> Result<void> {
    auto names = ReadDirNames(rel.empty() ? root : root + "/" + rel);
    if (!names.ok()) {
      if (errors == WalkErrors::kSkip || Is(names.error(), ErrNotExist)) return Ok();
      return names.error();
    }
    // With names a and b, b is pushed first and a is popped first. The children of a then land
    // above b, so everything below a is visited before b.
    for (auto it = names->rbegin(); it != names->rend(); ++it)
      pending.push_back(rel.empty() ? *it : rel + "/" + *it);
    return Ok();
  };
  TAVRY_RETURN_IF_ERROR(push_children(""));
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    auto st = Lstat(root + "/" + rel);
    if (!st.ok()) {
      if (errors == WalkErrors::kSkip || Is(st.error(), ErrNotExist)) continue;
      return st.error();
    }
    // A folder is visited before it is listed, so `visit` can turn it down without its contents
    // being read. The answer for anything but a folder has no effect.
    if (visit(rel, *st) && S_ISDIR(st->st_mode)) TAVRY_RETURN_IF_ERROR(push_children(rel));
  }
  return Ok();
}

// Each folder is met twice: first to list it and push its children above it, then, once they are
// gone, to remove it empty. For d holding a and b the order is b, a, d. Lstat reports a link to a
// folder as a link, so the link itself is removed and its target is left alone.
Result<void> RemoveAll(const std::string& path) {
  // An explicit stack: folder depth comes from the disk and must not bound the call stack.
  struct Pending {
    std::string path;
    bool listed;
  };
  std::vector<Pending> stack{{path, false}};
  while (!stack.empty()) {
    // A copy, because the pushes below may move the stack's storage while the path is still
    // needed.
    Pending top = stack.back();
    auto st = Lstat(top.path);
    if (!st.ok()) {
      stack.pop_back();
      if (Is(st.error(), ErrNotExist)) continue;
      return st.error();
    }
    if (!S_ISDIR(st->st_mode) || top.listed) {
      stack.pop_back();
      auto removed = Remove(top.path);
      // An entry that vanished since the Lstat already is in the wanted state, so it does not stop
      // the removal.
      if (!removed.ok() && !Is(removed.error(), ErrNotExist)) return removed;
      continue;
    }
    stack.back().listed = true;
    TAVRY_ASSIGN_OR_RETURN(auto names, ReadDirNames(top.path));
    for (const auto& name : names) stack.push_back({top.path + "/" + name, false});
  }
  return Ok();
}

}  // namespace tavry::base
