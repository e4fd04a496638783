// The Model Context Protocol endpoint: JSON-RPC 2.0, one message per POST and one answer per
// response, no event stream and nothing kept between requests.
//
//   httpserve::HttpResponse answer = Mcp(door, request, who);  // 200, 202, 400 or 413
//
// Versions answered: "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25" (the newest for any
// other). Methods: initialize, ping, tools/list, tools/call, prompts/list, prompts/get,
// resources/list, resources/read. A body nested deeper than 64 is refused as unreadable before
// anything recurses into it.
//
// Thread safety: stateless; requests may run at once.
#ifndef TAVRY_AGENTDOOR_MCP_H_
#define TAVRY_AGENTDOOR_MCP_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agentdoor/server.h"
#include "httpserve/message.h"

namespace tavry::agentdoor {

inline constexpr std::string_view kNewestProtocol = "2025-11-25";

struct RpcErr {
  int code = 0;
  std::string message;
};

// One request: its method and params as sent (params null when absent).
struct RpcCall {
  std::string method;
  Json params;
  bool has_params = false;
};

// The answer of POST /mcp for `who`.
httpserve::HttpResponse Mcp(Server& door, const httpserve::HttpRequest& req, const AuthedConn& who);

// Answers one method: a result, or an error.
std::variant<Json, RpcErr> Dispatch(Server& door, const AuthedConn& who, std::string_view label,
                                    const RpcCall& call);

// The instructions of initialize: what the connection may do where.
std::string InstructionsFor(const Server& door, const Connection& c);

struct ByRole {
  std::vector<std::string> reader, commenter, writer;  // each sorted
};
// The granted folders' names by role; the root is "the whole vault".
ByRole FoldersByRole(const Server& door, const Connection& c);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_MCP_H_
