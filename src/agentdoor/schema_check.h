// Tool arguments held against the tool's published input schema: the types, the enums, the
// bounds and the properties it allows, so that an agent's mistake is named instead of quietly
// read as a default. Required arguments are left to each tool, whose own words say what is
// missing and how to give it.
//
//   if (auto fault = SchemaFault(*tool->schema, args)) return RpcErr{-32602, *fault};
//
// Thread safety: a pure function.
#ifndef TAVRY_AGENTDOOR_SCHEMA_CHECK_H_
#define TAVRY_AGENTDOOR_SCHEMA_CHECK_H_

#include <optional>
#include <string>

#include "agentdoor/tool.h"

namespace tavry::agentdoor {

// The first way `args` breaks `schema`, as "invalid params: " and what is wrong with which
// argument; none when they fit. A top-level argument given as null counts as not given.
std::optional<std::string> SchemaFault(const Json& schema, const Args& args);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_SCHEMA_CHECK_H_
