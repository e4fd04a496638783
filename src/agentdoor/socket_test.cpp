/*
 * Exercises Listen, Accept and Close of the agent socket on real Unix sockets in throwaway
 * folders, and the rule that picks the socket's path. Dial plays the client: its connect succeeds
 * as soon as the socket listens, so one thread can dial first and accept afterwards. The race test
 * forks two processes and steers them with pipes; the refusal test forks a child that gives up
 * root.
 */
#include "agentdoor/socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "agentdoor/errors.h"
#include "agentdoor/test_dir_test_util.h"
#include "base/conn.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/mutex.h"

namespace tavry::agentdoor {
namespace {

// Sets an environment variable for one test and puts the old value back.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    // The old value is copied, since the setenv or unsetenv below may invalidate what getenv
    // returned. An empty optional means the variable was unset, which the destructor restores as
    // unset and not as empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Connects to the socket at `path` and returns a descriptor the caller closes, or -1. The path
// must be shorter than sun_path: the zeroed address supplies the ending NUL.
int Dial(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SocketTest, PathFollowsTheRuntimeFolderElseTheCache) {
  Env cache("XDG_CACHE_HOME", "/home/a/.cache");
  {
    Env runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(SocketPath("tavry").value(), "/run/user/1000/tavry/agents.sock");
  }
  for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
    Env runtime("XDG_RUNTIME_DIR", unset_or_empty);
    EXPECT_EQ(SocketPath("tavry").value(), "/home/a/.cache/tavry/agents.sock");
  }
  Env runtime("XDG_RUNTIME_DIR", nullptr);
  Env no_cache("XDG_CACHE_HOME", nullptr);
  Env no_home("HOME", nullptr);
  EXPECT_EQ(SocketDir("tavry").error().Text(), "neither $XDG_CACHE_HOME nor $HOME are defined");
}

TEST(SocketTest, ListensPrivatelyAndRefusesASecondListener) {
  TempDir tmp;
  std::string dir = tmp / "run/tavry";
  // The folder starts out looser than Listen leaves it, and the chmod makes that so under any
  // umask. Without it the 0700 check below could pass with Listen changing nothing.
  ASSERT_TRUE(base::MakeDirs(dir, 0755).ok());
  ::chmod(dir.c_str(), 0755);
  std::string path = dir + "/agents.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l.ok()) << l.error().Text();
  EXPECT_EQ(base::Lstat(dir).value().st_mode & 0777, 0700u);
  EXPECT_EQ(base::Lstat(path).value().st_mode & 0777, 0600u);
  EXPECT_EQ((*l)->Addr(), path);

  auto second = Listen(path);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error() == ErrAnotherServing);
  int client = Dial(path);
  ASSERT_GE(client, 0) << "the first listener's socket is left alone";
  auto conn = (*l)->Accept();
  ASSERT_TRUE(conn.ok());
  ::close(*conn);
  ::close(client);

  // Close runs while this thread is in Accept or about to enter it; either way Accept must return
  // ErrClosed and not hang. The join comes before the Lstat so that Close has finished with the
  // file.
  std::jthread closer([&] { (void)(*l)->Close(); });
  EXPECT_TRUE((*l)->Accept().error() == base::ErrClosed);
  closer.join();
  EXPECT_FALSE(base::Lstat(path).ok()) << "closing removes the socket file";
}

TEST(SocketTest, AStaleFileIsReplaced) {
  TempDir tmp;
  std::string path = tmp / "agents.sock";
  std::ofstream(path) << "left by a crash";
  auto l = Listen(path);
  ASSERT_TRUE(l.ok()) << l.error().Text();
  int client = Dial(path);
  EXPECT_GE(client, 0);
  ::close(client);
}

TEST(SocketTest, AFolderThatIsALinkOrAnotherUsersIsRefused) {
  TempDir tmp;
  std::string real = tmp / "real";
  ASSERT_TRUE(base::MakeDirs(real, 0700).ok());
  ASSERT_EQ(::symlink(real.c_str(), (tmp / "link").c_str()), 0);
  // The target is a 0700 folder of this user, so the refusal rests on the link itself.
  auto linked = Listen(tmp / "link/agents.sock");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().Text(),
            "agentdoor: " + (tmp / "link") + " is not a private folder of this user");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    ::chmod(real.c_str(), 0777);
    auto foreign = Listen(real + "/agents.sock");
    ASSERT_FALSE(foreign.ok());
    EXPECT_THAT(foreign.error().Text(), testing::HasSubstr("is not a private folder"));
    EXPECT_EQ(base::Lstat(real).value().st_mode & 0777, 0777u) << "not chmod-ed";
  }
}

// Two programs starting together, fifty times: exactly one listens, and the socket file is the
// one it bound.
TEST(SocketTest, OfTwoStartingTogetherExactlyOneListens) {
  for (int round = 0; round < 50; ++round) {
    TempDir tmp;
    std::string path = tmp / "tavry/agents.sock";
    // Each child writes a byte to `ready`, waits for one on `go`, then reports L (listens), A
    // (another is serving) or E (other error). The parent releases both with a single two-byte
    // write once both are ready, which brings their Listen calls close together.
    int ready[2], go[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    pid_t kids[2];
    for (pid_t& kid : kids) {
      kid = ::fork();
      // The child must leave through _exit: running on would reach TempDir's destructor and remove
      // the folder the parent still uses.
      if (kid == 0) {
        char c;
        (void)!::write(ready[1], "r", 1);
        (void)!::read(go[0], &c, 1);
        auto l = Listen(path);
        char verdict = l.ok() ? 'L' : (l.error() == ErrAnotherServing ? 'A' : 'E');
        (void)!::write(report[1], &verdict, 1);
        if (l.ok()) {
          // Answers one connection with its process id, then ends.
          auto conn = (*l)->Accept();
          if (conn.ok()) {
            pid_t me = ::getpid();
            (void)!::write(*conn, &me, sizeof me);
            ::close(*conn);
          }
        }
        ::_exit(0);
      }
    }
    char c;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    std::string verdicts;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::read(report[0], &c, 1), 1);
      verdicts += c;
    }
    std::sort(verdicts.begin(), verdicts.end());
    EXPECT_EQ(verdicts, "AL") << "round " << round;
    int client = Dial(path);
    ASSERT_GE(client, 0) << "round " << round;
    pid_t answered = 0;
    EXPECT_EQ(::read(client, &answered, sizeof answered), ssize_t(sizeof answered));
    EXPECT_TRUE(answered == kids[0] || answered == kids[1]);
    ::close(client);
    // The winner ends only after it has answered a connection, so the Dial above must come before
    // this wait.
    for (pid_t kid : kids) ::waitpid(kid, nullptr, 0);
    for (int* p : {ready, go, report}) {
      ::close(p[0]);
      ::close(p[1]);
    }
  }
}

// A process of another user is closed at once and logged; the owner's next connection is taken.
TEST(SocketTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  TempDir tmp;
  std::string dir = tmp / "tavry";
  std::string path = dir + "/agents.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l.ok());
  // Loosened for the test only, so that the other user can reach the socket at all.
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  ::chmod(path.c_str(), 0666);

  base::Mutex mu;
  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) {
    base::MutexLock lock(mu);
    logged.emplace_back(line);
  });
  pid_t kid = ::fork();
  if (kid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = Dial(path);
    if (fd < 0) ::_exit(3);
    char c;
    ::_exit(::read(fd, &c, 1) == 0 ? 0 : 4);  // closed by the door without a byte
  }
  int owner = -1;
  // Waits for the refused child to end before dialing as the owner, so the two connections come in
  // a fixed order. This needs its own thread: the child's read returns only once Accept, on the
  // main thread, has closed its connection.
  std::jthread dial_after([&] {
    int status = 0;
    ::waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    owner = Dial(path);
  });
  auto conn = (*l)->Accept();
  dial_after.join();
  // The sink refers to `mu` and `logged`, so it is removed before they go, and ahead of the ASSERT
  // that may return early.
  base::SetLogSink({});
  ASSERT_TRUE(conn.ok());
  EXPECT_TRUE(SameUser(*conn).ok());
  ::close(*conn);
  ::close(owner);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0],
              testing::EndsWith("[agents] refused a connection to the agent socket: a process of "
                                "user 65534\n"));
}

}  // namespace
}  // namespace tavry::agentdoor
