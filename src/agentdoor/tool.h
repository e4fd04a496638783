// The eighteen agent tools: seven that read and eleven that comment, suggest or write, each with
// its name, title, description, input schema, the role it needs and its flags, and the function
// that runs it over one App and one Caller.
//
//   for (const Tool* t : ToolsFor(connection.Grant())) offer(t->name, t->schema());
//   ToolResult out;
//   auto ran = t->run(Call{app, caller}, args, out);
//
// Thread safety: the table is built once, on first use, and only read afterwards; runners keep no
// state, so any number of calls may run at once, each with its own App and Caller.
#ifndef TAVRY_AGENTDOOR_TOOL_H_
#define TAVRY_AGENTDOOR_TOOL_H_

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent.h"
#include "app/app.h"
#include "app/caller.h"
#include "base/result.h"

namespace tavry::agentdoor {

using Json = nlohmann::ordered_json;
// A tool's arguments: a JSON object (anything else reads as no arguments).
using Args = nlohmann::json;

// What a tool runs with. Both outlive the call.
struct Call {
  const app::App& app;
  const app::Caller& caller;
};

// What a tool answers on success.
struct ToolResult {
  Json data = Json::object();         // the answer shown to the agent
  std::vector<std::string> notes;     // ids of the notes read or touched, for the audit
  int64_t chars = 0;                  // code points of note text handed out
  std::vector<std::string> threads;   // threads made, for the audit
  std::vector<app::Written> written;  // the writes, for the run log
};

// Runs a tool, filling `out` as it goes: on failure `out` still holds what was done before it
// (the suggestions a batch filed before one failed), though its `data` means nothing then.
using Runner = base::Result<void> (*)(const Call& call, const Args& args, ToolResult& out);

struct Tool {
  std::string name;
  std::string title;
  std::string description;
  std::shared_ptr<const Json> schema;
  std::string_view need;     // the least role for the tool to be offered
  bool trash = false;        // offered only with the grant's trash right
  bool destructive = false;  // reported to agents as destructive
  bool model = false;        // offered only where a model answers for the vault
  Runner run = nullptr;
};

// The table, in the order tools are listed to agents: read tools first.
const std::vector<Tool>& Tools();
// A table made afresh, as Tools makes its one: for measuring what building it costs.
std::vector<Tool> BuildTools();
// The tool of that name, or null.
const Tool* FindTool(std::string_view name);
// The tools the grant's best role (by app::RoleRank) reaches, with its trash right.
std::vector<const Tool*> ToolsFor(const app::Grant& grant);
// Every tool whose need ranks at or below `role`, and that needs no trash right unless `trash`;
// in table order. None for a role of rank 0.
std::vector<const Tool*> ToolsAt(std::string_view role, bool trash);

// The whole table as one JSON array (names, titles, descriptions, schemas, needs and flags).
Json TableJson();

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_TOOL_H_
