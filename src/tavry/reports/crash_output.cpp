#include "tavry/reports/crash_output.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "tavry/reports/slow_calls.h"
#include "telemetry/crash_text.h"

namespace tavry {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<int> g_fd{-1};
// Set once a panic's message is written, so the abort that follows adds only the traces.
std::atomic<bool> g_message_written{false};

void Put(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t w = ::write(fd, s.data(), s.size());
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(w));
  }
}

void PutNumber(int fd, unsigned long v) {
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && d < sizeof digits);
  char out[25];
  size_t n = 0;
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
  Put(fd, std::string_view(out, n));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Only async-signal-safe calls from here on; backtrace() was warmed at install.
void OnFatal(int sig, siginfo_t*, void*) {
  int fd = g_fd.load();
  if (fd >= 0) {
    if (!g_message_written.exchange(true)) {
      Put(fd, "fatal error: unexpected signal ");
      Put(fd, SignalName(sig));
      Put(fd, "\n");
    }
    Put(fd, "[signal ");
    Put(fd, SignalName(sig));
    Put(fd, "]\n\n");
    Put(fd, telemetry::kTraceHeaderStart);
    PutNumber(fd, static_cast<unsigned long>(::syscall(SYS_gettid)));
    Put(fd, " [crashed]:\n");
    void* frames[64];
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    Put(fd, "\nthread calls in flight:\n");
    CallsInFlightForCrash(fd);
    Put(fd, "\n");
    ::fsync(fd);
  }
  // The web engine installs fault handlers of its own over this one and passes faults on to it;
  // one of those left in place would hand the raised signal (or the fault, run again) back here
  // for ever. The default action, whoever's handler ran first, ends the process as it would have.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void PutPanic(int fd, std::string_view what) {
  Put(fd, "panic: ");
  Put(fd, what);
  Put(fd, "\n");
}

// Writes without allocating: the exception may be a bad_alloc.
void OnTerminate() {
  int fd = g_fd.load();
  if (fd >= 0 && !g_message_written.exchange(true)) {
    std::exception_ptr e = std::current_exception();
    try {
      if (e) std::rethrow_exception(e);
      PutPanic(fd, "uncaught exception");
    } catch (const std::exception& x) {
      PutPanic(fd, x.what());
    } catch (...) {
      PutPanic(fd, "uncaught exception");
    }
  }
  std::abort();
}

void InstallHandlers(int fd) {
  // The first backtrace() loads the unwinder, which allocates: done here, not in the handler.
  void* warm[1];
  (void)::backtrace(warm, 1);
  // A stack overflow leaves no stack to run the handler on.
  static std::vector<char> alt(64 * 1024);
  stack_t ss{};
  ss.ss_sp = alt.data();
  ss.ss_size = alt.size();
  ::sigaltstack(&ss, nullptr);
  g_fd.store(fd);
  struct sigaction sa {};
  sa.sa_sigaction = OnFatal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}

// Without a problem store the record goes to the log, so it is not lost unseen.
void LogAndEmpty(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text.ok() || text->empty()) return;
  telemetry::ParsedCrash crash = telemetry::ParseCrash(*text);
  if (crash.found) {
    base::Logf("[crash] the last run ended: {}\n{}", crash.message, crash.stack);
  }
  int rc;
  do {
    rc = ::truncate(path.c_str(), 0);
  } while (rc != 0 && errno == EINTR);
}

}  // namespace

void TakeCrashOutput(const std::string& folder,
                     const std::function<void(const std::string& path)>& take) {
  std::string path = base::JoinPath(folder, "crash.log");
  if (take) {
    take(path);
  } else {
    LogAndEmpty(path);
  }
  if (!base::MakeDirs(folder, 0755).ok()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The handlers keep a descriptor of their own for the rest of the process.
  int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  if (kept < 0) {
    base::Logf("telemetry: crash output: {}", base::OsError("dup", path, errno).Text());
    return;
  }
  InstallHandlers(kept);
}

}  // namespace tavry
