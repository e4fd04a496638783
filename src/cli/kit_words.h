// `agent setup HOST`, `agent remove HOST` and `agent kit export DIR`: one command wires an agent
// host on this computer to the vault (a paired connection, the kit's skill, the host's MCP server
// entry and session hook), one takes it all away again, one writes the kit's texts for a host
// this program does not know.
//
//   return AgentSetup({"codex", "--yes"}, env);
#ifndef TAVRY_CLI_KIT_WORDS_H_
#define TAVRY_CLI_KIT_WORDS_H_

#include <string>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

// 0 done or set up already, 1 failure, 2 usage, or the failing pairing's own code.
int AgentSetup(const std::vector<std::string>& words, const Env& env);

// 0 done, 1 a step was not undone (the record is kept), 2 usage, 5 not set up.
int AgentRemove(const std::vector<std::string>& words, const Env& env);

// The words after `agent kit`: "export" and a folder. 0 written, 1 failure, 2 usage.
int AgentKit(const std::vector<std::string>& words, const Env& env);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_KIT_WORDS_H_
