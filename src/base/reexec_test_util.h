// Runs a test program again inside a wrapper that gives it a private environment of its own
// (dbus-run-session for a session bus, xvfb-run for a display), so tests that need one run
// everywhere, CI included, instead of skipping. Call it from a static initializer of the test file:
//
//   const bool kOnPrivateBus =
//       base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});
//
// Listing the tests (--gtest_list_tests) needs no wrapper and is not re-run. When the wrapper
// cannot be started the program stops with a message and exit status 127: a missing wrapper fails
// the tests, it never skips them.
#ifndef TAVRY_BASE_REEXEC_TEST_UTIL_H_
#define TAVRY_BASE_REEXEC_TEST_UTIL_H_

#include <string>
#include <vector>

namespace tavry::base {

// Answers true when the program already runs inside the wrapper (`marker` is set in the
// environment), false when it only lists its tests; otherwise it never returns.
bool ReexecUnderForTests(const char* marker, std::vector<std::string> wrapper);

// A wrapper that runs the program under a private X server with one screen of `screen` ("WxHxD"),
// DISPLAY set, the server stopped afterwards, and with XDG cache, config, data and state folders
// of its own, removed afterwards. The server claims a free display number itself, so test
// programs started in parallel never race for the same one, as xvfb-run's search does.
std::vector<std::string> XvfbWrapper(const std::string& screen);

}  // namespace tavry::base

#endif  // TAVRY_BASE_REEXEC_TEST_UTIL_H_
