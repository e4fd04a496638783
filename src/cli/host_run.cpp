#include "cli/host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/os_error.h"

extern char** environ;

namespace tavry::cli {
namespace {

bool Executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Copies what the child writes on the two pipes to the streams until both close.
void Copy(int out_fd, int err_fd, std::ostream& out, std::ostream& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::ostream* into[2] = {&out, &err};
  int open = 2;
  char buf[16384];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        into[i]->write(buf, n);
        into[i]->flush();
        continue;
      }
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
}

}  // namespace

base::Result<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return base::Error::New("exec: no command");
  if (name.find('/') != std::string::npos) {
    if (Executable(name)) return name;
    return base::Error::New("exec: " + name + ": not an executable file");
  }
  const char* path = std::getenv("PATH");
  for (std::string_view dirs = path == nullptr ? "" : path; !dirs.empty();) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.starts_with('/') && Executable(dir + "/" + name)) return dir + "/" + name;
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
  }
  return base::Error::New("exec: " + name + ": executable file not found in $PATH");
}

base::Result<void> RunProgram(const std::string& program, const std::vector<std::string>& args,
                              std::ostream& out, std::ostream& err) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return base::OsError("pipe", program, errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return base::OsError("pipe", program, e);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return base::OsError("starting", program, spawned);
  }
  Copy(out_pipe[0], err_pipe[0], out, err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::OsError("waiting for", program, errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return base::Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  return base::Error::New("signal: " + std::to_string(WTERMSIG(status)));
}

}  // namespace tavry::cli
