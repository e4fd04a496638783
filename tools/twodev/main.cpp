// tavry-twodev (see twodev.h). Exits 0 when B reads every note as A does, 1 when some differ or
// a round failed, 2 on a bad command line.
#include <cstdio>
#include <string_view>
#include <vector>

#include "twodev/twodev.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = tavry::twodev::ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "%s\n", options.error().Text().c_str());
    return 2;
  }
  auto report = tavry::twodev::Run(*options);
  if (!report.ok()) {
    std::fprintf(stderr, "twodev: %s\n", report.error().Text().c_str());
    return 1;
  }
  std::fputs(tavry::twodev::Describe(*report).c_str(), stdout);
  return report->differing.empty() ? 0 : 1;
}
