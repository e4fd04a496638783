// The dev node as a separate process, for tests that kill it.
#ifndef TAVRY_DEVNODE_NODE_PROCESS_TEST_UTIL_H_
#define TAVRY_DEVNODE_NODE_PROCESS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavry::devnode {

// The dev node program, started with `args` beside the listen address once it printed "ready";
// stopped by the destructor, or killed at will (a node started again on the same --data finds
// its buckets).
class NodeProcess {
 public:
  NodeProcess(std::string program, std::vector<std::string> args) {
    args.insert(args.begin(), {std::move(program), "--listen", "127.0.0.1:0"});
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, lines) != nullptr) {
      std::string text(line);
      if (text == "ready\n") break;
      size_t space = text.find(' ');
      addresses_[text.substr(0, space)] = text.substr(space + 1, text.size() - space - 2);
    }
    std::fclose(lines);
  }
  ~NodeProcess() { Kill(SIGTERM); }

  void Kill(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // "tcp", "tls" or "ws".
  std::string Address(const std::string& transport) {
    if (transport == "tcp") return "tcp://" + addresses_["tcp"];
    if (transport == "ws") return "ws://" + addresses_["ws"] + "/";
    return "localhost:" + addresses_["tls"].substr(addresses_["tls"].rfind(':') + 1);
  }

 private:
  pid_t pid_ = 0;
  std::map<std::string, std::string> addresses_;
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_NODE_PROCESS_TEST_UTIL_H_
