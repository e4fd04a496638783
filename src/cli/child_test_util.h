// For tests that run the built `tavry` as a child against a door: a private folder with its own
// HOME, runtime and configuration folders; the child run to its end; tavry-doorserve as a child;
// and a scripted door in process that records what it was sent.
#ifndef TAVRY_CLI_CHILD_TEST_UTIL_H_
#define TAVRY_CLI_CHILD_TEST_UTIL_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "httpserve/message.h"

namespace tavry::cli {

// A temporary folder removed with everything in it at the end of the test.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::string& path() const { return path_; }
  // HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME inside it, TZ=UTC, and PATH.
  std::vector<std::string> Environment() const;
  std::string Socket() const { return path_ + "/run/tavry/agents.sock"; }
  std::string TokenDir() const { return path_ + "/config/tavry/agents"; }
  // Writes `token` and a line feed to TokenDir()/name.
  std::string SaveToken(const std::string& name, const std::string& token) const;

 private:
  std::string path_;
};

struct Ran {
  int code = -1;
  std::string out, err;
};

// `program` with `args` and exactly `env`, `input` on its standard input; waits for its end.
Ran RunChild(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& input = "");
// The built tavry.
Ran RunTavry(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& input = "");

// A child with pipes to its standard input and output, for a conversation line by line.
class Conversation {
 public:
  Conversation(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env);
  ~Conversation();
  void Send(const std::string& text);
  // The next line of its output without the line feed; empty at its end.
  std::string Line();
  // Closes its input and waits for its exit code.
  int Close();

 private:
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

// tavry-doorserve over `root`/vault on the folder's socket; stopped when it goes.
class DoorChild {
 public:
  DoorChild(const TestFolder& folder, std::vector<std::string> extra,
            const std::string& socket = "");
  ~DoorChild();
  const std::string& token() const { return token_; }

 private:
  pid_t pid_ = 0;
  std::string token_;
};

// A door in process on the folder's socket that answers by `script` and records each request.
class ScriptedDoor {
 public:
  using Script = std::function<httpserve::HttpResponse(const httpserve::HttpRequest&)>;
  ScriptedDoor(const std::string& socket, Script script);
  ~ScriptedDoor();
  std::vector<httpserve::HttpRequest> Requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavry::cli

#endif  // TAVRY_CLI_CHILD_TEST_UTIL_H_
