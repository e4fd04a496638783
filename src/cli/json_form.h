// The JSON files of agent hosts, read as a plain tree and written back as people read them:
// members in byte order of their keys, two blanks a level, a closing line feed, and "<", ">" and
// "&" as \u003c style. Comments and member order of the file read are not kept.
//
//   TAVRY_ASSIGN_OR_RETURN(Json tree, ReadJsonObject(text));
//   tree["mcp"] = Json::object();
//   std::string written = JsonForm(tree);
#ifndef TAVRY_CLI_JSON_FORM_H_
#define TAVRY_CLI_JSON_FORM_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::cli {

// Files nested deeper than this are refused unread.
inline constexpr size_t kMaxJsonDepth = 512;

// The text's object; the reader's own message when it is not JSON, nests over kMaxJsonDepth
// levels, or holds something other than an object.
base::Result<nlohmann::json> ReadJsonObject(std::string_view text);

// The tree in the written form, with its closing line feed. Nesting of any depth is written
// without recursion.
std::string JsonForm(const nlohmann::json& tree);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_JSON_FORM_H_
