// SIGINT and SIGTERM: the first shuts the vaults down and ends the process with 0; a second one
// while that runs ends it at once with 130.
//
//   InstallTerminationHandler([&] { shutdown_once(); });
//
// Thread safety: install once, from the main thread, at start-up.
#ifndef TAVRY_TAVRY_SHELL_TERMINATION_H_
#define TAVRY_TAVRY_SHELL_TERMINATION_H_

#include <functional>

namespace tavry {

void InstallTerminationHandler(std::function<void()> shutdown);

// Ends the process with `code` at once, after flushing the standard streams; no destructor runs,
// since other threads may still use what they would take down.
[[noreturn]] void EndProcess(int code);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_TERMINATION_H_
