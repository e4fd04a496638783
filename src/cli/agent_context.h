// `tavry agent context`: what an agent host's session-start hook prints into the agent's
// context: the connection, what it may do where, its memory index, and the notes changed since
// it last looked. It never fails the hook: after its flags it ends with 0, every problem told in
// one line on standard output.
//
//   return AgentContext({"--token-file", path}, env);
#ifndef TAVRY_CLI_AGENT_CONTEXT_H_
#define TAVRY_CLI_AGENT_CONTEXT_H_

#include <string>
#include <vector>

#include "cli/env.h"

namespace tavry::cli {

// The text is cut beyond this many code points.
inline constexpr size_t kMaxContextChars = 8000;

// 2 for a flag error, else 0.
int AgentContext(const std::vector<std::string>& words, const Env& env);

// The last-look file of a token file: "kit" in the token folder, the token file's name without
// ".token", and ".last".
std::string LastPath(const std::string& token_file, const Env& env);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_AGENT_CONTEXT_H_
