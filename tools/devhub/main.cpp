// tavry-devhub: an in-memory organisation membership service on 127.0.0.1, for trying the
// organisation features by hand and for tests that run it as a program.
//
//   tavry-devhub [--port N] [--org ID ...] [--fault unavailable|no-content|oversize|hold|refuse]
//
// Prints "hub <url>" and, per organisation, "owner <id> <credential>", then "ready", and serves
// until SIGINT or SIGTERM. Ends with 2 on a wrong switch and 1 when it cannot listen.
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/usage.h"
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

bool PortNamed(std::string_view text, uint16_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

constexpr char kUsage[] =
    "usage: tavry-devhub [--port N] [--org ID ...] "
    "[--fault unavailable|no-content|oversize|hold|refuse]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  uint16_t port = 0;
  std::vector<std::string> orgs;
  DevHub::Fault fault = DevHub::Fault::kNone;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string_view value = argv[++i];
    if (arg == "--port") {
      if (!PortNamed(value, port)) return Usage();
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

  try {
    DevHub hub(port);
    std::printf("hub %s\n", hub.URL().c_str());
    for (const std::string& org : orgs) {
      std::printf("owner %s %s\n", org.c_str(), hub.AddOrganisation(org).c_str());
    }
    hub.SetFault(fault);
    std::printf("ready\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stops, &sig);
  } catch (const std::exception& e) {
    // A port another program holds is the usual cause.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
