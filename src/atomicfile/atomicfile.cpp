#include "atomicfile/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "atomicfile/internal/fault.h"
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
  std::string path;
};

// How the temporary file gets its permission bits: made with `create` (which the umask trims),
// then set to exactly `set` when there is one, before any data is written.
struct ModeRule {
  mode_t create = 0600;
  std::optional<mode_t> set;
};

ModeRule Exactly(mode_t mode) { return {0600, mode}; }

// The bits of the regular file at `path` (not a link's, never what a link leads to), else those a
// new file gets: `mode` made through the umask.
ModeRule KeptOr(const std::string& path, mode_t mode) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return {0600, st.st_mode & 0777};
  return {mode, std::nullopt};
}

// Taken names are retried with other numbers; the bound keeps a folder full of leftovers, or a
// system that answers EEXIST for everything, from looping forever.
constexpr int kCreateTries = 10000;

Result<Temp> CreateTemp(const std::string& dir, const std::string& base, mode_t mode) {
  std::string prefix = dir + "/." + base + ".tmp";
  if (int err = Injected(Step::kCreateTemp)) return OsError("open", prefix + "*", err);
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int i = 0; i < kCreateTries; i++) {
    std::string path = prefix + std::to_string(rng());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return Temp{fd, path};
    if (errno != EEXIST) return OsError("open", prefix + "*", errno);
  }
  return OsError("open", prefix + "*", EEXIST);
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

void SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Error RenameError(const std::string& from, const std::string& to, int err) {
  return Error::Wrap("renaming " + from + " to " + to + ": ",
                     base::OsError2("rename", from, to, err));
}

// Steps 4 to 7 on an open temporary file, which they close; the caller removes it when they fail.
Result<void> Fill(const Temp& tmp, const Source& next, const ModeRule& mode) {
  // A failure leaves the file's first mode, which is never wider than the one asked for.
  if (mode.set) fchmod(tmp.fd, *mode.set);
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
  if (int err = SyncFd(tmp.fd)) {
    close(tmp.fd);
    return Error::Wrap("syncing " + tmp.path + ": ", OsError("sync", tmp.path, err));
  }
  if (int err = CloseFd(tmp.fd)) {
    return Error::Wrap("closing " + tmp.path + ": ", OsError("close", tmp.path, err));
  }
  return base::Ok();
}

// The whole of `data` as one piece.
Source Once(std::string_view data) {
  return [data, done = false]() mutable -> Result<std::string_view> {
    if (done) return std::string_view();
    done = true;
    return data;
  };
}

Result<void> FillAndRename(const Temp& tmp, const std::string& path, const Source& next,
                           const ModeRule& mode) {
  TAVRY_RETURN_IF_ERROR(Fill(tmp, next, mode));
  int err = Injected(Step::kRename);
  if (err == 0 && rename(tmp.path.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) return RenameError(tmp.path, path, err);
  return base::Ok();
}

// Swaps the new file in, or, with nothing at `path`, renames it in without replacing anything;
// a file that appears in between is swapped after all. The bound ends a folder that keeps
// changing under us.
Result<bool> SwapIn(const std::string& tmp, const std::string& path) {
  for (int i = 0; i < 100; i++) {
    if (int err = Injected(Step::kRename)) return RenameError(tmp, path, err);
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != ENOENT) return RenameError(tmp, path, errno);
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      return false;
    }
    if (errno != EEXIST) return RenameError(tmp, path, errno);
  }
  return RenameError(tmp, path, EAGAIN);
}

}  // namespace

Result<Exchanged> ExchangeFile(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = base::DirPath(path);
  if (int err = Injected(Step::kMakeDirs)) return OsError("mkdir", dir, err);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
  const ModeRule rule = KeptOr(path, mode);
  TAVRY_ASSIGN_OR_RETURN(Temp tmp, CreateTemp(dir, base::BasePath(path), rule.create));
  auto filled = Fill(tmp, Once(data), rule);
  if (!filled.ok()) {
    unlink(tmp.path.c_str());
    return filled.error();
  }
  auto swapped = SwapIn(tmp.path, path);
  if (!swapped.ok()) {
    unlink(tmp.path.c_str());
    return swapped.error();
  }
  SyncDir(dir);
  return Exchanged{*swapped ? tmp.path : std::string()};
}

void Discard(const Exchanged& exchanged) {
  if (exchanged.displaced.empty()) return;
  unlink(exchanged.displaced.c_str());
  SyncDir(base::DirPath(exchanged.displaced));
}

Result<void> Restore(const std::string& path, const Exchanged& exchanged) {
  if (exchanged.displaced.empty()) return base::Ok();
  if (renameat2(AT_FDCWD, exchanged.displaced.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) !=
      0) {
    return RenameError(exchanged.displaced, path, errno);
  }
  Discard(exchanged);
  return base::Ok();
}

namespace {

Result<void> WriteWithRule(const std::string& path, const Source& next,
                           const std::function<ModeRule()>& rule) {
  std::string dir = base::DirPath(path);
  if (int err = Injected(Step::kMakeDirs)) return OsError("mkdir", dir, err);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
  const ModeRule mode = rule();
  TAVRY_ASSIGN_OR_RETURN(Temp tmp, CreateTemp(dir, base::BasePath(path), mode.create));
  auto filled = FillAndRename(tmp, path, next, mode);
  if (!filled.ok()) {
    unlink(tmp.path.c_str());
    return filled;
  }
  SyncDir(dir);
  return base::Ok();
}

}  // namespace

Result<void> WriteFileFrom(const std::string& path, const Source& next, mode_t mode) {
  return WriteWithRule(path, next, [mode] { return Exactly(mode); });
}

Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteFileFrom(path, Once(data), mode);
}

Result<void> WriteKeepingMode(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithRule(path, Once(data), [&] { return KeptOr(path, mode); });
}

bool IsTempName(std::string_view name) {
  size_t tmp = name.rfind(".tmp");
  if (name.size() < 2 || name[0] != '.' || tmp == std::string_view::npos || tmp < 2) return false;
  std::string_view digits = name.substr(tmp + 4);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tavry::atomicfile
