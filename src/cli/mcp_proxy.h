// `tavry mcp`: the MCP server an agent host starts as a child. Each JSON-RPC message line of
// standard input is relayed to the door's /mcp over the agent socket and the door's answer written
// back as one line; it keeps no protocol state of its own.
//
//   return McpProxy({"--token-file", path}, env);   // until standard input ends
//
// Relays run concurrently, so a slow tool call does not hold up the others; at most
// kMaxRelaysInFlight at once, reading waits for a free one. Answers are written whole, one line
// each, in the order they finish. A line too long to relay is answered as the door answers a body
// over its cap, and reading goes on.
#ifndef TAVRY_CLI_MCP_PROXY_H_
#define TAVRY_CLI_MCP_PROXY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/door_client.h"
#include "cli/env.h"

namespace tavry::cli {

inline constexpr int kMaxRelaysInFlight = 32;
// A line of this or more (without its line end) is not relayed: it is answered with -32700
// "request too large", with its message's id when one is found.
inline constexpr size_t kMaxMessageLine = 1u << 20;

int McpProxy(const std::vector<std::string>& words, const Env& env);

// The line relayed: the door's answer, a -32000 error answer for a request that failed, nothing
// for a notification or a 202.
std::optional<std::string> Forward(DoorClient& door, const std::string& token,
                                   const std::string& run, const std::string& line);

// {"error":{"code":-32000,"message":...},"id":id,"jsonrpc":"2.0"}; nothing when `id` (raw JSON)
// is empty or null.
std::optional<std::string> RpcError(std::string_view id, std::string_view message);
// The same answer with any code, also for the id null.
std::string ErrorAnswer(std::string_view id, int code, std::string_view message);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_MCP_PROXY_H_
