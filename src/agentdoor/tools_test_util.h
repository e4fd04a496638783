// A vault with folders Work, Team, Inbox, Private and Templates for the tool tests, and a call of
// one tool by name with JSON arguments.
#ifndef TAVRY_AGENTDOOR_TOOLS_TEST_UTIL_H_
#define TAVRY_AGENTDOOR_TOOLS_TEST_UTIL_H_

#include <string>
#include <utility>
#include <vector>

#include "agentdoor/tool.h"
#include "app/agent_test_util.h"
#include "app/app.h"

namespace tavry::agentdoor {

// What one call answered: the result, and the error's text ("" on success).
struct Ran {
  ToolResult result;
  std::string error;
  bool ok() const { return error.empty(); }
};

inline Ran RunTool(const app::App& app, const app::Caller& caller, std::string_view name,
                   const Args& args) {
  const Tool* tool = FindTool(name);
  if (tool == nullptr) return {{}, "no tool " + std::string(name)};
  Ran ran;
  auto done = tool->run(Call{app, caller}, args, ran.result);
  if (!done.ok()) ran.error = done.error().Text();
  return ran;
}

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_TOOLS_TEST_UTIL_H_
