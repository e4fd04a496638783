/*
 * Starts programs with their standard streams on pipes, and runs a door either as a child process
 * or on a thread of the test. RunChild, Conversation and DoorChild all go through Spawn, which
 * hands back the parent's pipe ends, and Wait, which reaps the child and gives its code. A failed
 * start is carried as pid 0, which Wait answers with -1. ScriptedDoor shares its list of requests
 * between the serving side and the test, under a mutex.
 */
#include "cli/child_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agentdoor/socket.h"
#include "base/fs.h"
#include "httpserve/server.h"

namespace tavry::cli {
namespace {

struct Spawned {
  pid_t pid = 0;
  int in = -1, out = -1, err = -1;
};

// The pointers lead into the strings of `v`, so `v` must stay alive and unchanged until
// posix_spawn has returned. The null at the end is how argv and envp mark their length.
std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The pipes are close-on-exec, and adddup2 makes copies without that flag, so the child keeps its
// standard streams but not the parent's ends. The parent then closes the child's ends; while it
// held a write end open, reading the output would never come to an end. Without `with_err` the
// child writes to the test's own error stream and `err` is -1.
Spawned Spawn(const std::string& program, std::vector<std::string> args,
              std::vector<std::string> env, bool with_err) {
  args.insert(args.begin(), program);
  int in[2], out[2], err[2];
  (void)::pipe2(in, O_CLOEXEC);
  (void)::pipe2(out, O_CLOEXEC);
  (void)::pipe2(err, O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (with_err) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  Spawned s;
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  if (posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    s.pid = 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  s.in = in[1];
  s.out = out[0];
  s.err = err[0];
  if (!with_err) {
    ::close(s.err);
    s.err = -1;
  }
  return s;
}

int Wait(pid_t pid) {
  int status = 0;
  // waitpid takes 0 and negative numbers as groups of children, so a pid from a failed start must
  // not reach it. A child ended by a signal gives 128 plus its number: SIGTERM, 15, gives 143.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pipe may take only part of the text, so the loop goes on from `at`. An error ends it without a
// report.
void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

TestFolder::TestFolder() {
  std::string t = "/tmp/tavry-cli-XXXXXX";
  // mkdtemp fills in the X's within `t` itself and returns a pointer into it; path_ takes a copy.
  path_ = ::mkdtemp(t.data());
  std::filesystem::create_directories(path_ + "/home");
  std::filesystem::create_directories(path_ + "/run");
  std::filesystem::create_directories(path_ + "/config");
}

TestFolder::~TestFolder() { (void)base::RemoveAll(path_); }

std::vector<std::string> TestFolder::Environment() const {
  // The run and config folders must match the paths that Socket() and TokenDir() build, or a child
  // would look elsewhere for them.
  return {"HOME=" + path_ + "/home", "XDG_RUNTIME_DIR=" + path_ + "/run",
          "XDG_CONFIG_HOME=" + path_ + "/config", "TZ=UTC", "PATH=/usr/bin:/bin"};
}

std::string TestFolder::SaveToken(const std::string& name, const std::string& token) const {
  std::filesystem::create_directories(TokenDir());
  std::string path = TokenDir() + "/" + name;
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the path is returned.
  std::ofstream(path) << token << "\n";
  return path;
}

Ran RunChild(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& input) {
  Spawned s = Spawn(program, args, env, true);
  // The input is written on its own thread while this one drains the output. On a single thread, a
  // child blocked on a full output pipe would stop reading its input, and both sides would wait
  // forever. Closing s.in gives the child its end of input.
  std::thread feed([&] {
    WriteAll(s.in, input);
    ::close(s.in);
  });
  Ran r;
  pollfd fds[2] = {{s.out, POLLIN, 0}, {s.err, POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only a hang-up without POLLIN, so any event leads to a read,
      // which then returns 0. Setting fd to -1 makes poll pass over that entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  feed.join();
  r.code = Wait(s.pid);
  return r;
}

Ran RunTavry(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& input) {
  return RunChild(TAVRY_PROGRAM, args, env, input);
}

Conversation::Conversation(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  Spawned s = Spawn(program, args, env, false);
  pid_ = s.pid;
  in_ = s.in;
  out_ = s.out;
}

Conversation::~Conversation() {
  if (pid_ > 0) Close();
  if (out_ >= 0) ::close(out_);
}

void Conversation::Send(const std::string& text) { WriteAll(in_, text); }

std::string Conversation::Line() {
  for (;;) {
    // One read may bring several lines or part of one, so the buffer is searched first. After
    // reading "a\nb" this returns "a" and keeps "b", which comes back at the end of output. An
    // empty line also gives "", just as the end does.
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::exchange(buffered_, "");
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

int Conversation::Close() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  int code = Wait(pid_);
  // Clearing pid_ keeps the destructor from waiting again for a child already reaped; a second
  // Close gives -1.
  pid_ = 0;
  return code;
}

DoorChild::DoorChild(const TestFolder& folder, std::vector<std::string> extra,
                     const std::string& socket) {
  std::vector<std::string> args = {"--vault",  folder.path() + "/vault",
                                   "--state",  folder.path() + "/state",
                                   "--socket", socket.empty() ? folder.Socket() : socket};
  args.insert(args.end(), extra.begin(), extra.end());
  Spawned s = Spawn(TAVRY_DOORSERVE, args, folder.Environment(), false);
  pid_ = s.pid;
  ::close(s.in);
  // Its first lines: the token, then "ready" once the socket listens.
  std::string text;
  char buf[256];
  // Holds the constructor until the door is ready, so a test can connect right after it. If the
  // child ends first, the loop stops at the end of its output.
  while (text.find("ready\n") == std::string::npos) {
    ssize_t n = ::read(s.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(s.out);
  size_t at = text.find("token ");
  // 6 is the length of "token ". For "token abc\nready\n", `at` is 0 and the line feed is at 9, so
  // 9 - 0 - 6 = 3 characters are taken: "abc".
  if (at != std::string::npos) token_ = text.substr(at + 6, text.find('\n', at) - at - 6);
}

DoorChild::~DoorChild() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waiting here means the child is gone before a TestFolder declared ahead of it is removed.
  Wait(pid_);
}

struct ScriptedDoor::Impl {
  Script script;
  std::mutex mu;
  std::vector<httpserve::HttpRequest> requests;
  std::unique_ptr<agentdoor::Listener> listener;
  std::unique_ptr<httpserve::Server> http;
  std::jthread serving;
};

ScriptedDoor::ScriptedDoor(const std::string& socket, Script script)
    : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->listener = std::move(agentdoor::Listen(socket).value());
  impl_->http = std::make_unique<httpserve::Server>([this](const httpserve::HttpRequest& r) {
    {
      // The request is recorded before the script answers, so a client holding an answer finds its
      // request in Requests(). The lock is released before the script runs, which lets the script
      // call Requests() itself.
      std::lock_guard lock(impl_->mu);
      impl_->requests.push_back(r);
    }
    return impl_->script(r);
  });
  impl_->serving = std::jthread(
      [this] { (void)impl_->http->Serve([this] { return impl_->listener->Accept(); }); });
}

ScriptedDoor::~ScriptedDoor() {
  (void)impl_->listener->Close();
  // The join counts on the closed listener ending Serve; joining before the close would leave
  // Accept waiting.
  impl_->serving.join();
  impl_->http->Stop();
}

std::vector<httpserve::HttpRequest> ScriptedDoor::Requests() {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

}  // namespace tavry::cli
