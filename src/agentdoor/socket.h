// The agent socket: a Unix stream socket in a folder private to the user, reachable only by
// processes of the same user.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string path, SocketPath("tavry"));
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Listener> l, Listen(path));
//   for (;;) { auto fd = l->Accept(); if (!fd.ok()) break; serve(*fd); }
//
// Listen holds an exclusive lock on "agents.sock.lock" beside the socket for the listener's life:
// of two programs starting together exactly one listens, and only the lock's holder ever removes a
// stale socket file, so a slow trial connect can never unlink a live listener's socket.
//
// Thread safety: Accept is called by one task; Close may be called from any thread, also while
// Accept waits, which then returns base::ErrClosed.
#ifndef TAVRY_AGENTDOOR_SOCKET_H_
#define TAVRY_AGENTDOOR_SOCKET_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::agentdoor {

inline constexpr std::string_view kSocketName = "agents.sock";
inline constexpr std::string_view kSocketLockName = "agents.sock.lock";

// `app_folder` inside XDG_RUNTIME_DIR when that is set and not empty, else inside the user's
// cache folder; the cache folder's error when neither can be found.
base::Result<std::string> SocketDir(std::string_view app_folder);
// SocketDir joined with "agents.sock".
base::Result<std::string> SocketPath(std::string_view app_folder);

// Nothing when the peer of the connected Unix socket `fd` runs as this process's real user;
// "a process of user %d" otherwise; the system's error when the credentials cannot be read.
base::Result<void> SameUser(int fd);

class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The next connection whose peer is of this user; the caller owns the descriptor. A refused peer
  // is closed and logged ("[agents] refused a connection to the agent socket: ..."), and the next
  // one is awaited. The system's error, or base::ErrClosed after Close.
  base::Result<int> Accept();
  // The socket's path.
  const std::string& Addr() const { return path_; }
  // Stops accepting, removes the socket file and releases the lock. Calling it again does nothing.
  base::Result<void> Close();

 private:
  friend base::Result<std::unique_ptr<Listener>> Listen(const std::string& path);
  Listener(std::string path, int fd, int lock_fd);

  const std::string path_;
  const int fd_;
  int lock_fd_;
  std::atomic<bool> closed_{false};
};

// Listens on `path`: its folder made (0700) or set to 0700, refused with "agentdoor: %s is not a
// private folder of this user" when it is a symbolic link or another user's; ErrAnotherServing
// when another listener holds the lock or answers on the socket within a second; a stale socket
// file replaced; the socket set to 0600.
base::Result<std::unique_ptr<Listener>> Listen(const std::string& path);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_SOCKET_H_
