#include "base/read_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::base {

BeneathReader::BeneathReader(const std::string& dir)
    : dir_(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

BeneathReader::~BeneathReader() {
  if (dir_ >= 0) close(dir_);
}

Result<std::string> BeneathReader::Read(const std::string& rel) const {
  if (dir_ < 0) return ErrNotBeneath;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dir_, rel.c_str(), &how, sizeof how);
  if (fd < 0) {
    // EXDEV: it would leave the folder; ELOOP: a magic link; EAGAIN: a rename raced a ".." and
    // the kernel would not judge it; the others: no openat2 here.
    if (errno == EXDEV || errno == ELOOP || errno == EAGAIN || errno == ENOSYS || errno == EINVAL ||
        errno == EPERM) {
      return ErrNotBeneath;
    }
    return OsError("open", rel, errno);
  }
  return ReadOpenFile(static_cast<int>(fd), rel);
}

}  // namespace tavry::base
