// The edits setup makes to agent hosts' JSON and TOML settings files: each takes the file's text
// and whether it exists, and answers the new text or why the entry must be made by hand.
//
//   auto text = SetJSONPath(old, true, {"mcp", "servers", "tavry"}, entry);
#ifndef TAVRY_CLI_HOST_EDITS_H_
#define TAVRY_CLI_HOST_EDITS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

// `value` set at the path of `keys` (absent or null members on the way made objects), the whole
// written as JsonForm gives it. Fails when the text is not a JSON object, a member on the way is
// something else, or the last key is there already (even as null).
base::Result<std::string> SetJSONPath(std::string_view text, bool exists,
                                      const std::vector<std::string>& keys,
                                      const nlohmann::json& value);

// A session-start hook that runs `command`: {"hooks": [{"command": ..., "type": "command"}],
// "matcher": "startup|resume|clear|compact"}.
nlohmann::json HookEntry(const std::string& command);

// The hook appended to "SessionStart" under "hooks"; fails when an entry there already mentions
// "agent context".
base::Result<std::string> AddSessionHook(std::string_view text, bool exists,
                                         const std::string& command);

// Codex's config.toml with a [mcp_servers.tavry] table appended after one blank line; fails
// when the text names that table anywhere.
base::Result<std::string> CodexTomlEdit(std::string_view text, const std::string& exe,
                                        const std::string& token_file);

// Each text as a JSON string literal, joined by ", ".
std::string TomlStrings(const std::vector<std::string>& texts);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_HOST_EDITS_H_
