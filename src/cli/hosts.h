// The agent hosts `agent setup` knows, and what its setup of each may make: the one skill folder,
// the settings files it may change and the host program it may run. Remove undoes a recorded
// step only when it is one of these, so a record edited by anything that can write the user's
// files cannot make it delete, write or run anything else.
#ifndef TAVRY_CLI_HOSTS_H_
#define TAVRY_CLI_HOSTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavry::cli {

struct Host {
  std::string_view word;       // "claude-code"
  std::string_view name;       // "Claude Code": for messages, and the agent's name by default
  std::string_view preset;     // what the pairing suggests: "coding" or "always-on"
  std::string_view skill_dir;  // below the home folder
  std::vector<std::string_view> settings;  // files setup may change, below the home folder
  std::string_view program;                // the host's own command setup may run; empty none
  std::vector<std::string> undo;           // the command that takes its registration out
};

// The host of `word`; null for a word that names none.
const Host* FindHost(std::string_view word);

// The host words in byte order, joined by ", ".
std::string HostWords();

}  // namespace tavry::cli

#endif  // TAVRY_CLI_HOSTS_H_
