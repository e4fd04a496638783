// The one way every program of the tree answers a request for help: its usage on standard
// output and exit 0, before it reads, makes or writes anything.
//
//   if (base::AsksForHelp(argc, argv)) return base::PrintUsage(kUsage);
#ifndef TAVRY_BASE_USAGE_H_
#define TAVRY_BASE_USAGE_H_

#include <string_view>

namespace tavry::base {

// True when any word after the program's name is "--help" or "-h". A word after "--" is an
// operand, not a request.
bool AsksForHelp(int argc, const char* const* argv);

// Writes `usage` (with a line end added when it has none) to standard output; returns 0, the
// exit code of a request for help.
int PrintUsage(std::string_view usage);

}  // namespace tavry::base

#endif  // TAVRY_BASE_USAGE_H_
