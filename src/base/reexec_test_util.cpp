#include "base/reexec_test_util.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavry::base {

bool ReexecUnderForTests(const char* marker, std::vector<std::string> wrapper) {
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
    if (a.starts_with("--gtest_list_tests")) return false;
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

// The server never resets when its last client leaves: a client connecting during that reset is
// refused, and a test's window process often connects just as a polling xdotool leaves. The
// toolkit and the web view keep caches and storage under the XDG folders, which tests running
// side by side would otherwise share with one another and with the user.
std::vector<std::string> XvfbWrapper(const std::string& screen) {
  static constexpr char kScript[] = R"(screen=$1; shift
fifo=$(mktemp -u /tmp/tavry-xvfb.XXXXXX) && mkfifo "$fifo" || exit 127
xdg=$(mktemp -d /tmp/tavry-xdg.XXXXXX) || exit 127
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then echo "the X server did not start" >&2; exit 127; fi
DISPLAY=":$display" XDG_CACHE_HOME="$xdg/cache" XDG_CONFIG_HOME="$xdg/config" \
  XDG_DATA_HOME="$xdg/data" XDG_STATE_HOME="$xdg/state" "$@"
status=$?
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
rm -rf "$xdg" 2>/dev/null
exit "$status")";
  return {"sh", "-c", kScript, "xvfb", screen};
}

}  // namespace tavry::base
