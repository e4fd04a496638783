// tavry-devnode: the development relay node (see node.h and options.h). Prints one line per
// transport ("tcp 127.0.0.1:40123") and then "ready", and serves until it gets SIGINT or SIGTERM.
// SIGUSR1 prints its counters (counters.h) and a line "counted".
#include <signal.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "devnode/node.h"
#include "devnode/options.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tavry::base::Result<tavry::devnode::Options> options = tavry::devnode::ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "%s\n", options.error().Text().c_str());
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  auto node = tavry::devnode::Node::Start(std::move(options).value());
  if (!node.ok()) {
    std::fprintf(stderr, "%s\n", node.error().Text().c_str());
    return 1;
  }
  for (const auto& [transport, address] : (*node)->Addresses()) {
    std::printf("%s %s\n", transport.c_str(), address.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal_number = 0;
  while (sigwait(&stop, &signal_number) == 0 && signal_number == SIGUSR1) {
    std::printf("%scounted\n", (*node)->counters().Report().c_str());
    std::fflush(stdout);
  }
  return 0;
}
