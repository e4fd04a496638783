// The one-shot command-line words: help and version, the vault doctor, and the agent words, which
// talk to the running program. Each writes to the given stream and answers the process's exit
// code; none opens a window or reads the settings.
//
//   return cli::Help({"help", "doctor"}, AppVersion(), std::cout);   // the doctor usage, 0
//
// Thread safety: pure functions of their arguments and the stream.
#ifndef TAVRY_CLI_CLI_H_
#define TAVRY_CLI_CLI_H_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::cli {

// The words that make the process a one-shot command.
bool IsHelpWord(std::string_view word);
bool IsAgentWord(std::string_view word);  // read words, "mcp", "agent" and the write words

// The build's version: the configured version text, "dev" for a development build.
std::string AppVersion();

// The usage text for the first word (or for the word after a help word), or the version line;
// 0, or 2 after "tavry: no command %q" when the word names no command.
int Help(const std::vector<std::string>& words, const std::string& version, std::ostream& out);

// The exit code when the first word makes the process a one-shot command (printing to the
// standard streams), or is a word of no command and no folder (2, naming the commands); none
// when the process is the desktop application.
std::optional<int> RunOneShot(const std::vector<std::string>& words);
// The same but for the doctor, whose word gives none: for a program that leaves the doctor to
// another and so starts without loading what the doctor needs.
std::optional<int> RunCommandWord(const std::vector<std::string>& words);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_CLI_H_
