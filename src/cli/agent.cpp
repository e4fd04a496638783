/*
 * Chooses the handler for a command line and returns its exit code. Agent decides by the first
 * word and AgentSubword by the word after "agent"; each passes on only the words that follow.
 */
#include "cli/agent.h"

#include "cli/agent_context.h"
#include "cli/exit_codes.h"
#include "cli/kit_words.h"
#include "cli/mcp_proxy.h"
#include "cli/pair.h"
#include "cli/read_words.h"
#include "cli/usage.h"
#include "cli/write_words.h"

namespace tavry::cli {
namespace {

int AgentSubword(const std::vector<std::string>& words, const Env& env) {
  std::string sub = words.size() > 1 ? words[1] : "";
  // With "agent" alone, min keeps the start at the end of words, so rest is empty and the usage is
  // printed.
  std::vector<std::string> rest(words.begin() + std::min<size_t>(2, words.size()), words.end());
  if (sub == "status") return Read("status", rest, env);
  if (sub == "connect") return Connect(rest, env);
  if (sub == "context") return AgentContext(rest, env);
  if (sub == "kit") return AgentKit(rest, env);
  if (sub == "setup") return AgentSetup(rest, env);
  if (sub == "remove") return AgentRemove(rest, env);
  *env.err << AgentUsage();
  return kExitUsage;
}

}  // namespace

int Agent(const std::vector<std::string>& words, const Env& env) {
  if (words.empty()) return kExitUsage;
  const std::string& word = words[0];
  std::vector<std::string> rest(words.begin() + 1, words.end());
  if (word == "mcp") return McpProxy(rest, env);
  if (word == "agent") return AgentSubword(words, env);
  // An empty tool name means the word does not write. What no branch claims, unknown words
  // included, falls through to Read.
  if (!WriteTool(word).empty()) return Write(word, rest, env);
  if (word == "status") {  // a read word only after "agent"
    *env.err << AgentUsage();
    return kExitUsage;
  }
  return Read(word, rest, env);
}

}  // namespace tavry::cli
