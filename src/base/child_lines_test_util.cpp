/*
 * Forks and execs a program with its standard output on a pipe, and hands its lines to a callback
 * in the calling process.
 */
#include "base/child_lines_test_util.h"

#include <unistd.h>

#include <cstdio>

namespace tavry::base {

pid_t StartReadingLines(std::vector<std::string> args,
                        const std::function<bool(const std::string&)>& line) {
  int out[2];
  if (pipe(out) != 0) {
    std::perror("pipe");
    return 0;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held its own copy of the write end, fgets would never see the output end.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return 0;
  }
  FILE* lines = fdopen(out[0], "r");
  char text[512];
  while (std::fgets(text, sizeof text, lines) != nullptr) {
    std::string s(text);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!line(s)) break;
  }
  std::fclose(lines);
  return pid;
}

}  // namespace tavry::base
