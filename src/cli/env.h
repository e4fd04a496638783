// What every command-line agent word is given: where the door listens, where the connection's
// token files live, and the process's streams.
//
//   Env env{.socket = "/run/user/1000/tavry/agents.sock", .token_dir = "~/.config/tavry/agents",
//           .in = &std::cin, .out = &std::cout, .err = &std::cerr};
//   return Agent({"ls", "Work"}, env);
#ifndef TAVRY_CLI_ENV_H_
#define TAVRY_CLI_ENV_H_

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

struct Env {
  std::string socket;     // the door's Unix socket
  std::string token_dir;  // the folder of the token files, "agents" in the settings folder
  std::string exe;        // this program's path, written into MCP client settings
  std::string home;       // home folder for agent host files; empty: the user's
  // Finding and running an agent host's command; empty: the system's.
  std::function<base::Result<std::string>(const std::string&)> look_path;
  std::function<base::Result<void>(const std::string&, const std::vector<std::string>&)> run;
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Whether standard output is a terminal: text shown there has its control characters made
  // visible, since a note's text may come from other people.
  bool out_terminal = false;
};

}  // namespace tavry::cli

#endif  // TAVRY_CLI_ENV_H_
