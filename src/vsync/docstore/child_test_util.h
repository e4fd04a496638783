// A child process for kill tests: it runs a body that reports its progress through a pipe and
// never returns, and the test kills it at the moment of its choosing.
//
//   KilledChild child([&](int out) { Work(out); });   // Work writes a record after each step
//   ... read(child.in(), ...) until the moment comes ...
//   ASSERT_TRUE(child.Kill()) << "the child stopped by itself";
#ifndef TAVRY_VSYNC_DOCSTORE_CHILD_TEST_UTIL_H_
#define TAVRY_VSYNC_DOCSTORE_CHILD_TEST_UTIL_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace tavry::vsync::testing {

class KilledChild {
 public:
  // Forks; the child runs `body` with the pipe's writing end and exits with 5 should it return.
  // A failed pipe or fork ends the test program.
  explicit KilledChild(const std::function<void(int out)>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(fds[0]);
      body(fds[1]);
      _exit(5);
    }
    close(fds[1]);
    in_ = fds[0];
  }
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;
  ~KilledChild() {
    if (pid_ > 0) Kill();
    close(in_);
  }

  // The pipe's reading end; reads end once the child is gone and its records are read.
  int in() const { return in_; }
  // Kills the child with SIGKILL and waits for it; false when it had ended by itself.
  bool Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_DOCSTORE_CHILD_TEST_UTIL_H_
