// The agent words' dispatch: `mcp`, `agent` and its sub-words, the write words and the read
// words, each against the running program's agent door.
//
//   return Agent({"cat", "Work/Plan"}, env);
#ifndef TAVRY_CLI_AGENT_H_
#define TAVRY_CLI_AGENT_H_

#include <string>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

// Every word after the program's path, the agent word first; the exit code (0 done, 1 error,
// 2 usage, 3 Tavry not reachable or the vault not open, 4 not allowed, 5 not found).
int Agent(const std::vector<std::string>& words, const Env& env);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_AGENT_H_
