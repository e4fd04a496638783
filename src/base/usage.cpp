/*
 * Looks for a help request among the argument words and writes the usage text that answers it.
 */
#include "base/usage.h"

#include <cstdio>
#include <string_view>

namespace tavry::base {

bool AsksForHelp(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

int PrintUsage(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  // The empty test comes first because back() on an empty view is undefined.
  if (usage.empty() || usage.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tavry::base
