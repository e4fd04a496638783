#include "atomicfile/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Taken names are retried with other numbers; the bound keeps a folder full of leftovers, or a
// system that answers EEXIST for everything, from looping forever.
constexpr int kCreateTries = 10000;

Result<Temp> CreateTemp(const std::string& dir, const std::string& base) {
  std::string prefix = dir + "/." + base + ".tmp";
  if (int err = Injected(Step::kCreateTemp)) return OsError("open", prefix + "*", err);
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int i = 0; i < kCreateTries; i++) {
    std::string path = prefix + std::to_string(rng());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

// Steps 4 to 8 on an open temporary file; the caller removes it when they fail.
Result<void> FillAndRename(const Temp& tmp, const std::string& path, std::string_view data,
                           mode_t mode) {
  fchmod(tmp.fd, mode);  // a failure leaves the file's first mode, 0600, which is never wider
  if (int err = WriteAll(tmp.fd, data)) {
    close(tmp.fd);
    return Error::Wrap("writing " + tmp.path + ": ", OsError("write", tmp.path, err));
  }
  if (int err = SyncFd(tmp.fd)) {
    close(tmp.fd);
    return Error::Wrap("syncing " + tmp.path + ": ", OsError("sync", tmp.path, err));
  }
  if (int err = CloseFd(tmp.fd)) {
    return Error::Wrap("closing " + tmp.path + ": ", OsError("close", tmp.path, err));
  }
  int err = Injected(Step::kRename);
  if (err == 0 && rename(tmp.path.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    return Error::Wrap("renaming " + tmp.path + " to " + path + ": ",
                       base::OsError2("rename", tmp.path, path, err));
  }
  return base::Ok();
}

}  // namespace

Result<void> WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = base::DirPath(path);
  if (int err = Injected(Step::kMakeDirs)) return OsError("mkdir", dir, err);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
  TAVRY_ASSIGN_OR_RETURN(Temp tmp, CreateTemp(dir, base::BasePath(path)));
  auto filled = FillAndRename(tmp, path, data, mode);
  if (!filled.ok()) {
    unlink(tmp.path.c_str());
    return filled;
  }
  SyncDir(dir);
  return base::Ok();
}

}  // namespace tavry::atomicfile
