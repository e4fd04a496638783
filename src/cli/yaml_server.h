// An MCP server entry added to an agent host's YAML settings as the person would type it: the
// entry's lines are put in at the end of the servers' mapping, indented as its other entries are,
// and every other byte of the file (comments, quoting, order, line ends) stays as it was.
//
//   auto text = SetYAMLServer(old, "mcp_servers", "tavry", "/usr/bin/tavry",
//                             {"mcp", "--token-file", "/home/a/.config/tavry/agents/x.token"});
#ifndef TAVRY_CLI_YAML_SERVER_H_
#define TAVRY_CLI_YAML_SERVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

// The text with `name` (plain) added to the block mapping under the top-level key `section`
// (made, at the end of the top mapping, when missing): "command" the command double-quoted,
// "args" a flow sequence of the arguments double-quoted. A blank text, or one without a document,
// gets the section at its end. Fails, asking the person to add the server themselves, when the
// text is not YAML (UTF-8), the first document is not a block mapping, the section is not a
// block mapping (a flow mapping, an alias, an empty value), or `name` is there already.
base::Result<std::string> SetYAMLServer(std::string_view text, std::string_view section,
                                        std::string_view name, std::string_view command,
                                        const std::vector<std::string>& args);

// The text as a YAML double-quoted scalar: quotes, backslashes and what YAML does not let stand
// in such a scalar (control characters, invalid UTF-8 as U+FFFD) escaped.
std::string YAMLQuoted(std::string_view text);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_YAML_SERVER_H_
