#include "base/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "base/os_error.h"

namespace tavry::base {
namespace {

// Cleared once the kernel (or a filter in front of it) has shown that it lacks openat2, so that
// every later open goes the long way at once.
std::atomic<bool> kernel_has_openat2{true};

// The elements of `rel` that name something, or nothing with `refused` set for a path that could
// climb out of the folder or names none.
std::vector<std::string_view> Elements(std::string_view rel, bool& refused) {
  std::vector<std::string_view> out;
  refused = rel.empty() || rel.front() == '/';
  size_t start = 0;
  while (!refused && start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view element = rel.substr(start, end - start);
    if (element == "..") refused = true;
    if (!element.empty() && element != ".") out.push_back(element);
    start = end + 1;
  }
  if (out.empty()) refused = true;
  return out;
}

// ELOOP for what stands at `name` in `dir` when it is a link, else `err`: an open that asked for a
// folder says ENOTDIR of a link, which hides why it was refused.
int LinkOr(int dir, const std::string& name, int err) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return err;
}

// The open through openat2, or -1 with errno; ENOSYS when the kernel cannot do it.
int OpenAt2(int dir, const std::string& path, int flags, mode_t mode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

// Opens one element after another, none followed when it is a link; -1 with errno.
int OpenStepwise(int dir, const std::vector<std::string_view>& elements, int flags, mode_t mode) {
  Fd held;
  int at = dir;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    const std::string name(elements[i]);
    int next = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      errno = errno == ENOTDIR ? LinkOr(at, name, ENOTDIR) : errno;
      return -1;
    }
    held = Fd(next);
    at = next;
  }
  const std::string last(elements.back());
  int fd = openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) errno = errno == ENOTDIR ? LinkOr(at, last, ENOTDIR) : errno;
  return fd;
}

// The descriptor, unless it names a link: O_PATH with O_NOFOLLOW opens a link itself instead of
// refusing it.
Result<Fd> NoLink(int fd, std::string_view rel) {
  Fd held(fd);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return OsError("open", rel, ELOOP);
  return held;
}

Result<Fd> Stepwise(int dir, std::string_view rel, const std::vector<std::string_view>& elements,
                    int flags, mode_t mode) {
  int fd = OpenStepwise(dir, elements, flags, mode);
  if (fd < 0) return OsError("open", rel, errno);
  return NoLink(fd, rel);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Result<Fd> OpenFolder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsError("open", path, errno);
  return Fd(fd);
}

Result<Fd> OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode) {
  bool refused = false;
  const std::vector<std::string_view> elements = Elements(rel, refused);
  if (refused) return OsError("open", rel, EXDEV);
  if (kernel_has_openat2.load(std::memory_order_relaxed)) {
    std::string joined;
    for (std::string_view e : elements) {
      if (!joined.empty()) joined += '/';
      joined.append(e);
    }
    int fd = OpenAt2(dir, joined, flags, mode);
    if (fd >= 0) return NoLink(fd, rel);
    // A link where a folder was asked for reads as ENOTDIR; the long way tells which it was.
    if (errno == ENOTDIR) return Stepwise(dir, rel, elements, flags, mode);
    // A container's system-call filter answers EPERM for calls it does not know.
    if (errno != ENOSYS && errno != EPERM) return OsError("open", rel, errno);
    kernel_has_openat2.store(false, std::memory_order_relaxed);
  }
  return Stepwise(dir, rel, elements, flags, mode);
}

Result<Fd> OpenBeneathStepwise(int dir, std::string_view rel, int flags, mode_t mode) {
  bool refused = false;
  const std::vector<std::string_view> elements = Elements(rel, refused);
  if (refused) return OsError("open", rel, EXDEV);
  return Stepwise(dir, rel, elements, flags, mode);
}

}  // namespace tavry::base
