// tavry-persons (see persons.h). Exits 0 when the outcome holds ("pair": B holds every note of
// A's, A's keyring lists B, a session is up; "revoke": C opens none of what A wrote after), 1 when
// it does not or a step failed, 2 on a bad command line.
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/usage.h"
#include "persons/persons.h"

namespace {

constexpr char kUsage[] =
    "usage: tavry-persons pair|revoke|recover|third --node ADDR --dir DIR [--notes N] [--wait "
    "SECONDS]\n";

template <typename Outcome>
int Report(const tavry::base::Result<Outcome>& outcome) {
  if (!outcome.ok()) {
    std::fprintf(stderr, "persons: %s\n", outcome.error().Text().c_str());
    return 1;
  }
  std::fputs(tavry::persons::Describe(*outcome).c_str(), stdout);
  return outcome->Holds() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = tavry::persons::ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "%s\n", options.error().Text().c_str());
    return 2;
  }
  if (options->command == tavry::persons::Command::kRevoke) {
    return Report(tavry::persons::Revoke(*options));
  }
  if (options->command == tavry::persons::Command::kRecover) {
    return Report(tavry::persons::Recover(*options));
  }
  if (options->command == tavry::persons::Command::kThird) {
    return Report(tavry::persons::Third(*options));
  }
  return Report(tavry::persons::Pair(*options));
}
