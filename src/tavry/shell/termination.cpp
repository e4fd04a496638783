#include "tavry/shell/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/log.h"

namespace tavry {
namespace {

// The signal handler only writes a byte here; a thread of ours reads it. A pipe rather than a
// blocked signal mask, which the web processes would inherit.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  int saved = errno;
  char b = 1;
  ssize_t ignored = ::write(g_pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

void WaitSignal() {
  char b;
  while (::read(g_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void EndProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

void InstallTerminationHandler(std::function<void()> shutdown) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    base::Logf("[shutdown] no signal pipe: {}", std::strerror(errno));
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::thread([shutdown = std::move(shutdown)] {
    WaitSignal();
    std::thread([] {
      WaitSignal();
      EndProcess(130);
    }).detach();
    shutdown();
    EndProcess(0);
  }).detach();
}

}  // namespace tavry
