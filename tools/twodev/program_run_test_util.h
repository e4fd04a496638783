// Running tavry-twodev as its own process, as a person runs it: the exit code and what it
// printed (standard output and error together).
#ifndef TAVRY_TWODEV_PROGRAM_RUN_TEST_UTIL_H_
#define TAVRY_TWODEV_PROGRAM_RUN_TEST_UTIL_H_

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace tavry::twodev {

struct Ran {
  int exit = -1;
  std::string out;
};

// `program` and `args` as the shell splits them.
inline Ran RunProgramAt(const std::string& program, const std::string& args) {
  Ran ran;
  const std::string command = program + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) ran.out.append(buf, n);
  const int status = pclose(pipe);
  ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The tests' build names the program they run.
#ifdef TAVRY_TWODEV
inline Ran RunProgram(const std::string& args) { return RunProgramAt(TAVRY_TWODEV, args); }
#endif

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_PROGRAM_RUN_TEST_UTIL_H_
