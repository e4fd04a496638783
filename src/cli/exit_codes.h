// The exit codes of the agent words, as the main usage text states them.
#ifndef TAVRY_CLI_EXIT_CODES_H_
#define TAVRY_CLI_EXIT_CODES_H_

namespace tavry::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnreachable = 3;  // Tavry not reachable, or the vault not open
inline constexpr int kExitNotAllowed = 4;
inline constexpr int kExitNotFound = 5;

// The code for a refused answer's status: 401 and 403 not allowed, 404 not found, 503 not
// reachable, any other an error.
constexpr int ExitForStatus(int status) {
  if (status == 401 || status == 403) return kExitNotAllowed;
  if (status == 404) return kExitNotFound;
  if (status == 503) return kExitUnreachable;
  return kExitError;
}

}  // namespace tavry::cli

#endif  // TAVRY_CLI_EXIT_CODES_H_
