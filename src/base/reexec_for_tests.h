// Runs a test program again inside a wrapper that gives it a private environment of its own
// (dbus-run-session for a session bus, xvfb-run for a display), so tests that need one run
// everywhere, CI included, instead of skipping. Call it from a static initializer of the test file:
//
//   const bool kOnPrivateBus =
//       base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});
//
// Listing the tests (--gtest_list_tests) needs no wrapper and is not re-run. When the wrapper
// cannot be started the program stops with a message and exit status 127: a missing wrapper fails
// the tests, it never skips them.
#ifndef TAVRY_BASE_REEXEC_FOR_TESTS_H_
#define TAVRY_BASE_REEXEC_FOR_TESTS_H_

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavry::base {

// Answers true when the program already runs inside the wrapper (`marker` is set in the
// environment), false when it only lists its tests; otherwise it never returns.
inline bool ReexecUnderForTests(const char* marker, std::vector<std::string> wrapper) {
  if (std::getenv(marker) != nullptr) return true;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < cmdline.size();) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& a : args) {
    if (a.rfind("--gtest_list_tests", 0) == 0) return false;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0 || args.empty()) {
    std::fprintf(stderr, "cannot find this test program to run it again\n");
    std::_Exit(127);
  }
  args[0].assign(self, static_cast<size_t>(n));
  wrapper.insert(wrapper.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : wrapper) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv(marker, "1", 1);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  std::_Exit(127);
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_REEXEC_FOR_TESTS_H_
