// The tavry command. The one-shot words (help, version, the agent words) are answered here, by a
// program that loads none of the toolkit's libraries, nor the vault engine's: loading WebKit's
// alone takes longer than a version word may, and an agent's `tavry cat` is held to the time of
// a `cat`. Anything else runs tavry-desktop beside this program with the same words: the desktop
// application, or the doctor, which needs the whole vault engine anyway.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<int> code = tavry::cli::RunCommandWord(words)) return *code;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "tavry: the program's own path cannot be read: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + "tavry-desktop";
  // The application keeps this program's name, which the desktop matches its windows by.
  execv(path.c_str(), argv);
  std::fprintf(stderr, "tavry: %s cannot be started: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}
