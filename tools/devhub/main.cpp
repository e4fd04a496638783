// tavry-devhub: an in-memory organisation membership service on 127.0.0.1, for trying the
// organisation features by hand and for tests that run it as a program.
//
//   tavry-devhub [--port N] [--org ID ...] [--fault unavailable|no-content|oversize|hold|refuse]
//
// Prints "hub <url>" and, per organisation, "owner <id> <credential>", then "ready", and serves
// until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devhub/devhub.h"

namespace {

using tavry::devhub::DevHub;

bool FaultNamed(std::string_view name, DevHub::Fault& out) {
  static const std::pair<std::string_view, DevHub::Fault> kFaults[] = {
      {"unavailable", DevHub::Fault::kUnavailable},
      {"no-content", DevHub::Fault::kNoContent},
      {"oversize", DevHub::Fault::kOversize},
      {"hold", DevHub::Fault::kHold},
      {"refuse", DevHub::Fault::kRefuseAll}};
  for (const auto& [n, f] : kFaults) {
    if (n == name) {
      out = f;
      return true;
    }
  }
  return false;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tavry-devhub [--port N] [--org ID ...] "
               "[--fault unavailable|no-content|oversize|hold|refuse]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::vector<std::string> orgs;
  DevHub::Fault fault = DevHub::Fault::kNone;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string_view value = argv[++i];
    if (arg == "--port") {
      port = std::atoi(std::string(value).c_str());
      if (port < 0 || port > 65535) return Usage();
    } else if (arg == "--org") {
      orgs.emplace_back(value);
    } else if (arg == "--fault") {
      if (!FaultNamed(value, fault)) return Usage();
    } else {
      return Usage();
    }
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  DevHub hub(static_cast<uint16_t>(port));
  std::printf("hub %s\n", hub.URL().c_str());
  for (const std::string& org : orgs) {
    std::printf("owner %s %s\n", org.c_str(), hub.AddOrganisation(org).c_str());
  }
  hub.SetFault(fault);
  std::printf("ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stops, &sig);
  return 0;
}
