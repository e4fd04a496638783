// The agent words run by this process: their `Env` built from the user's folders and the
// environment, and the word run with the standard streams.
//
//   return RunAgentCommand({"ls", "Work"});
#ifndef TAVRY_CLI_PROCESS_ENV_H_
#define TAVRY_CLI_PROCESS_ENV_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/env.h"

namespace tavry::cli {

// The settings folder's name below the configuration folder: TAVRY_CONFIG_DIR when it names one
// folder (no "/", not "." or ".."), else "tavry".
std::string SettingsDirName();

// Socket: "agents.sock" in the settings folder's name inside XDG_RUNTIME_DIR (else the cache
// folder); TokenDir: "agents" in the settings folder; Exe: this program; the standard streams.
// The error when no runtime, cache or configuration folder can be found.
base::Result<Env> ProcessEnv();

// Agent with ProcessEnv, or "tavry: <error>" and 1 when it cannot be built.
int RunAgentCommand(const std::vector<std::string>& words);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_PROCESS_ENV_H_
