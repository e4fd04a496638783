// What `agent setup` makes for each agent host: the kit's texts as the host's skill, the MCP
// server entry that starts `tavry mcp` with the connection's token file, and where the host has
// them, a session-start hook that prints `tavry agent context`.
#ifndef TAVRY_CLI_HOST_CONFIGS_H_
#define TAVRY_CLI_HOST_CONFIGS_H_

#include <map>
#include <string>

#include "base/result.h"
#include "cli/kit.h"

namespace tavry::cli {

// "SKILL.md" and "memory.md": the folder every host gets as its skill, and `agent kit export`
// writes.
std::map<std::string, std::string> SkillFiles();

// Runs the kit's host's configuration; the first failing step ends it, what was done before
// stays recorded.
base::Result<void> ConfigureHost(Kit& kit);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_HOST_CONFIGS_H_
