// Pairing from the command line: the person approves the agent in Tavry after comparing a code,
// and the door answers the connection's token, which is saved in a token file.
//
//   Paired p = Pair("My Agent", "", "coding", env);   // waits for the person, up to 11 minutes
//   if (p.code == 0) std::cout << SetupText(env.exe, p.token_file);
#ifndef TAVRY_CLI_PAIR_H_
#define TAVRY_CLI_PAIR_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

struct Paired {
  std::string token, id, name, vault;
  std::string token_file;  // empty when none was saved
  int code = 0;            // the exit code: 0 when paired and saved
};

// Asks the door to pair (a four-digit code from the secure random source, printed for the person
// to compare), saves the token under the door's name for the connection. Messages go to the
// environment's streams.
Paired Pair(const std::string& name, const std::string& client, const std::string& preset,
            const Env& env);

// The word `agent connect` with the words after it.
int Connect(const std::vector<std::string>& words, const Env& env);

// How to wire MCP clients to this connection: a `claude mcp add` line and an .mcp.json block.
std::string SetupText(const std::string& exe, const std::string& token_file);

// The word as a POSIX shell reads it back: unchanged when it holds no blank, quote, backslash,
// "$" or backquote; else between single quotes, each "'" written "'\''".
std::string QuoteArg(std::string_view word);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_PAIR_H_
