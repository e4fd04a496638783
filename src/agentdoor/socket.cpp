/*
 * Opens the agent socket and hands out connections from processes of the same user. Listen goes in
 * a fixed order: private folder, lock file, trial connect to a socket file already there, its
 * removal, then bind. Each step relies on the one before, and a failure closes what was opened so
 * far. The Listener then owns both the socket and the lock descriptor; Accept checks each peer's
 * user, and Close ends the waiting and gives up the path.
 */
#include "agentdoor/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "agentdoor/errors.h"
#include "base/conn.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/user_dirs.h"

namespace tavry::agentdoor {
namespace {

constexpr int kTrialConnectMs = 1000;

base::Result<sockaddr_un> AddressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Refusing an equal length keeps room for the closing zero, which the zeroed struct supplies:
  // with the 108 bytes Linux has, 107 is the longest path.
  if (path.size() >= sizeof addr.sun_path) return base::OsError("bind", path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Whether something answers on the socket at `path` within a second.
bool Answers(const std::string& path) {
  auto addr = AddressOf(path);
  if (!addr.ok()) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
  // Neither error means that nobody listens: EAGAIN comes from a full queue, while a stale file
  // gives ECONNREFUSED. The outcome is then read from SO_ERROR, since a writable socket alone does
  // not prove success.
  if (!ok && (errno == EAGAIN || errno == EINPROGRESS)) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    ok = ::poll(&p, 1, kTrialConnectMs) == 1 &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  ::close(fd);
  return ok;
}

// Makes the folder, then refuses it unless it is a real folder of this user, and sets it to 0700.
base::Result<void> PrivateFolder(const std::string& dir) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0700));
  base::Error not_private =
      base::Error::New(fmt::format("agentdoor: {} is not a private folder of this user", dir));
  // The owner check and the mode change both go through this descriptor, so they act on the same
  // folder even if the path is changed meanwhile.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // What open gives when the last part of the path is a symbolic link or not a folder.
    if (errno == ELOOP || errno == ENOTDIR) return not_private;
    return base::OsError("open", dir, errno);
  }
  struct stat st {};
  bool mine = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
  if (mine) (void)::fchmod(fd, 0700);
  ::close(fd);
  if (!mine) return not_private;
  return base::Ok();
}

// The lock beside the socket, held by whoever listens; ErrAnotherServing when it is held.
base::Result<int> TakeLock(const std::string& dir) {
  std::string path = base::JoinPath(dir, kSocketLockName);
  // The file is left in place on release: if it were unlinked, two programs could each lock a
  // different file of the same name.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::OsError("open", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return ErrAnotherServing;
    return base::OsError("flock", path, err);
  }
  return fd;
}

base::Result<int> BindAndListen(const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(sockaddr_un addr, AddressOf(path));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::OsError("socket", path, errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    return base::OsError("listen", path, err);
  }
  if (::chmod(path.c_str(), 0600) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return base::OsError("chmod", path, err);
  }
  return fd;
}

}  // namespace

base::Result<std::string> SocketDir(std::string_view app_folder) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, base::UserRuntimeOrCacheDir());
  return base::JoinPath(dir, app_folder);
}

base::Result<std::string> SocketPath(std::string_view app_folder) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, SocketDir(app_folder));
  return base::JoinPath(dir, kSocketName);
}

// The kernel recorded these credentials when the connection was made; the peer does not supply
// them in its data.
base::Result<void> SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return base::OsError("getsockopt", "SO_PEERCRED", errno);
  }
  if (cred.uid != ::getuid())
    return base::Error::New(fmt::format("a process of user {}", cred.uid));
  return base::Ok();
}

base::Result<std::unique_ptr<Listener>> Listen(const std::string& path) {
  std::string dir = base::DirPath(path);
  TAVRY_RETURN_IF_ERROR(PrivateFolder(dir));
  TAVRY_ASSIGN_OR_RETURN(int lock_fd, TakeLock(dir));
  struct stat st {};
  // With lstat a dangling symbolic link is found too; bind would fail on any file left at the
  // path.
  if (::lstat(path.c_str(), &st) == 0) {
    // Asked even with the lock held, as a program that does not take this lock could be listening
    // here.
    if (Answers(path)) {
      ::close(lock_fd);
      return ErrAnotherServing;
    }
    ::unlink(path.c_str());
  }
  auto fd = BindAndListen(path);
  if (!fd.ok()) {
    ::close(lock_fd);
    return fd.error();
  }
  // The constructor is private, so make_unique cannot reach it. From here the listener owns both
  // descriptors.
  return std::unique_ptr<Listener>(new Listener(path, *fd, lock_fd));
}

Listener::Listener(std::string path, int fd, int lock_fd)
    : path_(std::move(path)), fd_(fd), lock_fd_(lock_fd) {}

// No Accept may still be running, since fd_ is closed here and its number may be reused.
Listener::~Listener() {
  (void)Close();
  ::close(fd_);
}

base::Result<int> Listener::Accept() {
  for (;;) {
    if (closed_.load()) return base::ErrClosed;
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      int err = errno;
      // Close makes a waiting accept4 fail, so the flag is looked at again before the error is
      // taken for a real one.
      if (closed_.load()) return base::ErrClosed;
      // These concern one attempt or one peer that has gone, not the listening socket.
      if (err == EINTR || err == ECONNABORTED) continue;
      return base::OsError("accept", path_, err);
    }
    auto same = SameUser(conn);
    if (same.ok()) return conn;
    base::Logf("[agents] refused a connection to the agent socket: {}", same.error().Text());
    ::close(conn);
  }
}

// The exchange lets one caller through, so the lock is closed once even if threads race. The
// socket file goes before the lock: in the other order a new listener could bind in between and
// lose its fresh file.
base::Result<void> Listener::Close() {
  if (closed_.exchange(true)) return base::Ok();
  // Wakes an Accept that waits; the descriptor itself stays open until the listener goes, so
  // that number is never reused under it.
  ::shutdown(fd_, SHUT_RDWR);
  ::unlink(path_.c_str());
  ::close(lock_fd_);
  lock_fd_ = -1;
  return base::Ok();
}

}  // namespace tavry::agentdoor
