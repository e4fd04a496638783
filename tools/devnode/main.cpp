// tavry-devnode: the development relay node (see node.h and options.h). Prints one line per
// transport ("tcp 127.0.0.1:40123") and then "ready", and serves until it gets SIGINT or SIGTERM.
// SIGUSR1 prints its counters (counters.h) and a line "counted".
#include <signal.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/usage.h"
#include "devnode/node.h"
#include "devnode/options.h"

namespace {

constexpr char kUsage[] =
    "usage: tavry-devnode --listen HOST:PORT [--tls-cert C --tls-key K [--tls PORT]] [--ws PORT]\n"
    "                     [--data DIR] [--push-service NAME] [--bucket-cap BYTES]\n"
    "                     [--models DIR [--models-no-range] [--models-416] [--models-extra-byte]\n"
    "                      [--models-flip-byte] [--models-cut-after N] [--models-rate "
    "BYTES_PER_S]]\n"
    "                     [fault switches: --refuse-hello TEXT --never-grant --cut-after N\n"
    "                      --oversize-frames --delay MS --short-getmany N --forget-puts\n"
    "                      --drop-piece --lie-digest --phantom-keys --swap-bytes\n"
    "                      --challenge-error TEXT --no-pieces --refuse-opens --refuse-moves N\n"
    "                      --recovery-kinds K,K,... --refuse-recovery KIND=TEXT --silent-recovery\n"
    "                      --refuse-kind KIND=TEXT --no-challenge --status-deleted NOTICE\n"
    "                      --stale-recovery --foreign-writer]\n"
    "The development relay node: prints a line per transport, then \"ready\", and serves until\n"
    "SIGINT or SIGTERM; SIGUSR1 prints its counters.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help comes before parsing, so it works even beside options that ParseOptions would refuse.
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tavry::base::Result<tavry::devnode::Options> options = tavry::devnode::ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "%s\n", options.error().Text().c_str());
    // Exit status 2 means bad options, 1 a node that did not start, and 0 the end of the wait loop
    // below.
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGUSR1);
  // New threads inherit this mask, so the call has to stay ahead of Node::Start. A SIGINT that
  // arrives during the start stays pending and ends the wait loop as soon as it is reached.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a peer that has closed then fails with EPIPE instead of killing the process.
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
  // Into a pipe stdout is fully buffered, so without the flush a parent waiting for "ready" would
  // not see it.
  std::fflush(stdout);
  int signal_number = 0;
  // SIGUSR1 prints and waits again; SIGINT, SIGTERM or a failing sigwait ends the loop and with it
  // the process.
  while (sigwait(&stop, &signal_number) == 0 && signal_number == SIGUSR1) {
    std::printf("%scounted\n", (*node)->counters().Report().c_str());
    std::fflush(stdout);
  }
  return 0;
}
