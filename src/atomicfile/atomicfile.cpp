#include "atomicfile/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "atomicfile/internal/fault.h"
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::atomicfile {

namespace internal {
std::function<int(Step)> fault_for_testing;
}  // namespace internal

namespace {

using base::Error;
using base::OsError;
using base::Result;
using internal::Step;

int Injected(Step step) {
  return internal::fault_for_testing ? internal::fault_for_testing(step) : 0;
}

struct Temp {
  int fd;
  std::string path;  // for messages
  std::string name;  // in the folder
};

// The folder a write happens in, held open so that every later step (the temporary's creation,
// the rename, the sync) acts on that folder even when its path is made to lead elsewhere.
struct Folder {
  base::Fd fd;
  std::string path;  // for messages
  std::string leaf;  // the target's name in it

  std::string Shown(const std::string& name) const { return path + "/" + name; }
};

// The target's folder, made with its missing ancestors; links in `path` are followed (the caller
// names its own files).
Result<Folder> PlainFolder(const std::string& path) {
  const std::string dir = base::DirPath(path);
  if (int err = Injected(Step::kMakeDirs)) return OsError("mkdir", dir, err);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
  int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("open", dir, errno);
  return Folder{base::Fd(fd), dir, base::BasePath(path)};
}

// The folder of `rel` below `root`, reached and made following no link.
Result<Folder> FolderBeneath(const std::string& root, const std::string& rel) {
  const std::string dir = base::DirPath(rel);
  const std::string shown = dir == "." ? root : root + "/" + dir;
  if (int err = Injected(Step::kMakeDirs)) return OsError("mkdir", shown, err);
  if (dir != ".") TAVRY_RETURN_IF_ERROR(base::MakeDirsBeneath(root, dir, 0755));
  int root_fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return OsError("open", root, errno);
  base::Fd held(root_fd);
  Folder out{base::Fd(), shown, ""};
  auto fd = base::OpenParentBeneath(root_fd, rel, out.leaf);
  if (!fd.ok()) return fd.error();
  out.fd = *std::move(fd);
  return out;
}

// How the temporary file gets its permission bits: made with `create` (which the umask trims),
// then set to exactly `set` when there is one, before any data is written.
struct ModeRule {
  mode_t create = 0600;
  std::optional<mode_t> set;
};

ModeRule Exactly(mode_t mode) { return {0600, mode}; }

// The bits of the regular file at the target (not a link's, never what a link leads to), else those
// a new file gets: `mode` made through the umask.
ModeRule KeptOr(const Folder& dir, mode_t mode) {
  struct stat st;
  if (fstatat(dir.fd.get(), dir.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    return {0600, st.st_mode & 0777};
  }
  return {mode, std::nullopt};
}

// ELOOP when a symbolic link stands at the target: a write beneath a folder replaces files, never
// a link someone put in a file's place, which it leaves for its owner.
int RefuseLink(const Folder& dir) {
  struct stat st;
  if (fstatat(dir.fd.get(), dir.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return 0;
}

// Taken names are retried with other numbers; the bound keeps a folder full of leftovers, or a
// system that answers EEXIST for everything, from looping forever.
constexpr int kCreateTries = 10000;

Result<Temp> CreateTemp(const Folder& dir, mode_t mode) {
  const std::string prefix = "." + dir.leaf + ".tmp";
  const std::string shown = dir.Shown(prefix) + "*";
  if (int err = Injected(Step::kCreateTemp)) return OsError("open", shown, err);
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int i = 0; i < kCreateTries; i++) {
    std::string name = prefix + std::to_string(rng());
    int fd = openat(dir.fd.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
    if (fd >= 0) return Temp{fd, dir.Shown(name), name};
    if (errno != EEXIST) return OsError("open", shown, errno);
  }
  return OsError("open", shown, EEXIST);
}

int WriteAll(int fd, std::string_view data) {
  if (int err = Injected(Step::kWrite)) return err;
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int SyncFd(int fd) {
  if (int err = Injected(Step::kSync)) return err;
  return fsync(fd) == 0 ? 0 : errno;
}

int CloseFd(int fd) {
  int err = Injected(Step::kClose);
  // The descriptor is released even when the close is made to fail.
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}

void SyncDir(const Folder& dir) {
  // An O_PATH descriptor cannot be synced; "." through it is the same folder.
  int fd = openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Error RenameError(const std::string& from, const std::string& to, int err) {
  return Error::Wrap("renaming " + from + " to " + to + ": ",
                     base::OsError2("rename", from, to, err));
}

// Whether a write syncs the file before its rename and the folder after.
enum class Sync : bool { kNone, kDurable };

// Steps 4 to 7 on an open temporary file, which they close; the caller removes it when they fail.
// Answers the permission bits the file is to get: until then it has none at all, a mark no other
// program's file carries, so that a leftover of a write a kill cut short is told from the file an
// exchange displaced, which may hold another program's only copy. The caller gives the bits right
// before the rename.
Result<mode_t> Fill(const Temp& tmp, const Source& next, const ModeRule& mode,
                    Sync sync = Sync::kDurable) {
  mode_t final_mode = mode.set.value_or(0600);
  if (struct stat st; !mode.set && fstat(tmp.fd, &st) == 0) final_mode = st.st_mode & 07777;
  fchmod(tmp.fd, 0);
  for (;;) {
    auto piece = next();
    if (!piece.ok()) {
      close(tmp.fd);
      return piece.error();
    }
    if (piece->empty()) break;
    if (int err = WriteAll(tmp.fd, *piece)) {
      close(tmp.fd);
      return Error::Wrap("writing " + tmp.path + ": ", OsError("write", tmp.path, err));
    }
  }
  if (int err = sync == Sync::kDurable ? SyncFd(tmp.fd) : 0) {
    close(tmp.fd);
    return Error::Wrap("syncing " + tmp.path + ": ", OsError("sync", tmp.path, err));
  }
  if (int err = CloseFd(tmp.fd)) {
    return Error::Wrap("closing " + tmp.path + ": ", OsError("close", tmp.path, err));
  }
  return final_mode;
}

// The temporary's bits, given as it is renamed in (see Fill).
void GiveBits(const Temp& tmp, const Folder& dir, mode_t bits) {
  fchmodat(dir.fd.get(), tmp.name.c_str(), bits, 0);
}

// The whole of `data` as one piece.
Source Once(std::string_view data) {
  return [data, done = false]() mutable -> Result<std::string_view> {
    if (done) return std::string_view();
    done = true;
    return data;
  };
}

Result<void> FillAndRename(const Temp& tmp, const Folder& dir, const Source& next,
                           const ModeRule& mode, Sync sync) {
  TAVRY_ASSIGN_OR_RETURN(const mode_t bits, Fill(tmp, next, mode, sync));
  int err = Injected(Step::kRename);
  if (err == 0) GiveBits(tmp, dir, bits);
  if (err == 0 && renameat(dir.fd.get(), tmp.name.c_str(), dir.fd.get(), dir.leaf.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) return RenameError(tmp.path, dir.Shown(dir.leaf), err);
  return base::Ok();
}

// Swaps the new file in, or, with nothing at the target, renames it in without replacing
// anything; a file that appears in between is swapped after all. The bound ends a folder that
// keeps changing under us.
Result<bool> SwapIn(const Temp& tmp, const Folder& dir, mode_t bits) {
  const int at = dir.fd.get();
  const char* from = tmp.name.c_str();
  const char* to = dir.leaf.c_str();
  const std::string shown = dir.Shown(dir.leaf);
  for (int i = 0; i < 100; i++) {
    if (int err = Injected(Step::kRename)) return RenameError(tmp.path, shown, err);
    GiveBits(tmp, dir, bits);
    if (renameat2(at, from, at, to, RENAME_EXCHANGE) == 0) return true;
    if (errno != ENOENT) return RenameError(tmp.path, shown, errno);
    if (renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) return false;
    if (errno != EEXIST) return RenameError(tmp.path, shown, errno);
  }
  return RenameError(tmp.path, shown, EAGAIN);
}

Result<Exchanged> ExchangeIn(const Folder& dir, std::string_view data, mode_t mode,
                             const std::string& prefix, FolderSync folder_sync = FolderSync::kNow) {
  const ModeRule rule = KeptOr(dir, mode);
  TAVRY_ASSIGN_OR_RETURN(Temp tmp, CreateTemp(dir, rule.create));
  auto filled = Fill(tmp, Once(data), rule);
  if (!filled.ok()) {
    unlinkat(dir.fd.get(), tmp.name.c_str(), 0);
    return filled.error();
  }
  auto swapped = SwapIn(tmp, dir, *filled);
  if (!swapped.ok()) {
    unlinkat(dir.fd.get(), tmp.name.c_str(), 0);
    return swapped.error();
  }
  if (folder_sync == FolderSync::kNow) SyncDir(dir);
  return Exchanged{*swapped ? prefix + tmp.name : std::string(), std::string()};
}

// The folder of what an exchange displaced, and the displaced file's name in it.
Result<Folder> DisplacedFolder(const Exchanged& ex) {
  if (ex.root.empty()) {
    const std::string dir = base::DirPath(ex.displaced);
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OsError("open", dir, errno);
    return Folder{base::Fd(fd), dir, base::BasePath(ex.displaced)};
  }
  int root_fd = open(ex.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return OsError("open", ex.root, errno);
  base::Fd held(root_fd);
  const std::string dir = base::DirPath(ex.displaced);
  Folder out{base::Fd(), dir == "." ? ex.root : ex.root + "/" + dir, ""};
  TAVRY_ASSIGN_OR_RETURN(out.fd, base::OpenParentBeneath(root_fd, ex.displaced, out.leaf));
  return out;
}

}  // namespace

Result<Exchanged> ExchangeFile(const std::string& path, std::string_view data, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, PlainFolder(path));
  return ExchangeIn(dir, data, mode, dir.path + "/");
}

Result<Exchanged> ExchangeFileBeneath(const std::string& root, const std::string& rel,
                                      std::string_view data, mode_t mode, FolderSync folder_sync) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, FolderBeneath(root, rel));
  if (int err = RefuseLink(dir)) return OsError("open", dir.Shown(dir.leaf), err);
  const std::string folder = base::DirPath(rel);
  TAVRY_ASSIGN_OR_RETURN(
      Exchanged ex, ExchangeIn(dir, data, mode, folder == "." ? "" : folder + "/", folder_sync));
  if (!ex.displaced.empty()) ex.root = root;
  return ex;
}

void Discard(const Exchanged& exchanged, FolderSync folder_sync) {
  if (exchanged.displaced.empty()) return;
  auto dir = DisplacedFolder(exchanged);
  if (!dir.ok()) return;
  unlinkat(dir->fd.get(), dir->leaf.c_str(), 0);
  if (folder_sync == FolderSync::kNow) SyncDir(*dir);
}

Result<void> SyncFolderBeneath(const std::string& root, const std::string& dir) {
  const std::string shown = dir == "." ? root : root + "/" + dir;
  int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return OsError("open", root, errno);
  base::Fd held(root_fd);
  base::Fd folder;
  if (dir == "." || dir.empty()) {
    folder = std::move(held);
  } else {
    std::string leaf;
    TAVRY_ASSIGN_OR_RETURN(base::Fd parent, base::OpenParentBeneath(root_fd, dir, leaf));
    int fd = openat(parent.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // A link in the folder's place is refused as a link, whatever the open said of it.
      struct stat st;
      const int err = errno;
      const bool link =
          fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return OsError("open", shown, link ? ELOOP : err);
    }
    folder = base::Fd(fd);
  }
  if (int err = SyncFd(folder.get())) return OsError("sync", shown, err);
  return base::Ok();
}

Result<void> Restore(const std::string& path, const Exchanged& exchanged) {
  if (exchanged.displaced.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(Folder dir, DisplacedFolder(exchanged));
  const std::string target = base::BasePath(path);
  const std::string shown = exchanged.root.empty() ? path : exchanged.root + "/" + path;
  if (base::DirPath(path) != base::DirPath(exchanged.displaced)) {
    return RenameError(dir.Shown(dir.leaf), shown, EXDEV);
  }
  if (renameat2(dir.fd.get(), dir.leaf.c_str(), dir.fd.get(), target.c_str(), RENAME_EXCHANGE) !=
      0) {
    return RenameError(dir.Shown(dir.leaf), shown, errno);
  }
  Discard(exchanged);
  return base::Ok();
}

namespace {

Result<void> WriteIn(const Folder& dir, const Source& next, const ModeRule& mode,
                     Sync sync = Sync::kDurable) {
  TAVRY_ASSIGN_OR_RETURN(Temp tmp, CreateTemp(dir, mode.create));
  auto filled = FillAndRename(tmp, dir, next, mode, sync);
  if (!filled.ok()) {
    unlinkat(dir.fd.get(), tmp.name.c_str(), 0);
    return filled;
  }
  if (sync == Sync::kDurable) SyncDir(dir);
  return base::Ok();
}

}  // namespace

Result<void> WriteFileFrom(const std::string& path, const Source& next, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, PlainFolder(path));
  return WriteIn(dir, next, Exactly(mode));
}

Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteFileFrom(path, Once(data), mode);
}

Result<void> WriteFileUnsynced(const std::string& path, std::string_view data, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, PlainFolder(path));
  return WriteIn(dir, Once(data), Exactly(mode), Sync::kNone);
}

Result<void> WriteKeepingMode(const std::string& path, std::string_view data, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, PlainFolder(path));
  return WriteIn(dir, Once(data), KeptOr(dir, mode));
}

Result<void> WriteKeepingModeBeneath(const std::string& root, const std::string& rel,
                                     std::string_view data, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, FolderBeneath(root, rel));
  if (int err = RefuseLink(dir)) return OsError("open", dir.Shown(dir.leaf), err);
  return WriteIn(dir, Once(data), KeptOr(dir, mode));
}

Result<void> WriteFileBeneath(const std::string& root, const std::string& rel,
                              std::string_view data, mode_t mode) {
  TAVRY_ASSIGN_OR_RETURN(Folder dir, FolderBeneath(root, rel));
  if (int err = RefuseLink(dir)) return OsError("open", dir.Shown(dir.leaf), err);
  return WriteIn(dir, Once(data), Exactly(mode));
}

bool IsTempName(std::string_view name) {
  size_t tmp = name.rfind(".tmp");
  if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return false;
  std::string_view digits = name.substr(tmp + 4);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tavry::atomicfile
