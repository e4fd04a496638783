#include "modelfetch/internal/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/os_error.h"

namespace tavry::modelfetch::internal {

base::Result<FolderLock> FolderLock::Take(const base::Context& ctx, const std::string& folder) {
  std::string path = folder + "/.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return base::OsError("open", path, errno);
  // flock has no timeout; short waits between attempts let a cancelled caller leave promptly.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int e = errno;
      ::close(fd);
      return base::OsError("lock", path, e);
    }
    if (ctx.Done() || !base::SleepCtx(ctx.stop, std::chrono::milliseconds(20)) || ctx.Done()) {
      ::close(fd);
      return ctx.Cause();
    }
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace tavry::modelfetch::internal
