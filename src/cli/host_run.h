// Finding and running an agent host's own command as a child process of the command line.
//
//   auto path = FindProgram("codex");                       // a search of PATH
//   auto ran = RunProgram(*path, {"mcp", "list"}, *env.out, *env.err);
#ifndef TAVRY_CLI_HOST_RUN_H_
#define TAVRY_CLI_HOST_RUN_H_

#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

// `name` itself when it holds a "/", else the first executable file of that name in a folder of
// PATH. Relative folders of PATH (the current folder among them) are passed over: a program found
// there would be whatever the folder one happens to stand in holds.
base::Result<std::string> FindProgram(const std::string& name);

// Runs `program` with `args` and the process's environment, its standard input not connected
// (/dev/null) and its output and errors copied to `out` and `err`, and waits for it. Fails when
// it cannot start or ends other than with status 0.
base::Result<void> RunProgram(const std::string& program, const std::vector<std::string>& args,
                              std::ostream& out, std::ostream& err);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_HOST_RUN_H_
