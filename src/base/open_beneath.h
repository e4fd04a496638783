// Opening a file inside a folder the program confines itself to (a vault), so that nothing on the
// way can lead it elsewhere: every component is taken as it is, a symbolic link anywhere along the
// path or at its end is refused rather than followed, and the path cannot climb out. A check by
// path followed by an open by path can be raced by a link swapped in between; this cannot, since
// each step opens relative to the descriptor of the step before.
//
//   TAVRY_ASSIGN_OR_RETURN(base::Fd dir, base::OpenFolder(vault_root));
//   TAVRY_ASSIGN_OR_RETURN(base::Fd file, base::OpenBeneath(dir.get(), "assets/a.png", O_RDONLY));
//
// Thread safety: plain system calls; any thread.
#ifndef TAVRY_BASE_OPEN_BENEATH_H_
#define TAVRY_BASE_OPEN_BENEATH_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::base {

// An open file descriptor, closed when the Fd goes; -1 holds none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder at `path` opened for OpenBeneath (links in `path` itself are followed: it is the
// caller's own). Errors: "open <path>: ...".
Result<Fd> OpenFolder(const std::string& path);

// Opens `rel`, a "/"-separated path below the folder `dir`, with `flags` (and `mode` when they
// create). Refused with EXDEV: an empty or absolute `rel`, or one with a ".." element. Refused with
// ELOOP: a symbolic link at any component, the last included. Empty and "." elements are passed
// over. Other failures are the system's (ENOENT, ENOTDIR, EACCES...; EEXIST for a link at the end
// with O_CREAT | O_EXCL, which never follow one either). Every error is an OsError
// "open <rel>: ...", so callers can ask Is(err, ErrNotExist). The descriptor is close-on-exec.
// Uses openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel has it, else opens
// each component with O_NOFOLLOW.
Result<Fd> OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode = 0);

// OpenBeneath the way it goes without openat2, one element at a time; the same contract.
Result<Fd> OpenBeneathStepwise(int dir, std::string_view rel, int flags, mode_t mode = 0);

}  // namespace tavry::base

#endif  // TAVRY_BASE_OPEN_BENEATH_H_
