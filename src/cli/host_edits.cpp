#include "cli/host_edits.h"

#include "base/json_writer.h"
#include "base/trim_space.h"
#include "cli/json_form.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// The file's object: empty for a file that is missing or blank.
base::Result<Json> StartingTree(std::string_view text, bool exists) {
  if (!exists || base::TrimSpace(text).empty()) return Json::object();
  return ReadJsonObject(text);
}

}  // namespace

base::Result<std::string> SetJSONPath(std::string_view text, bool exists,
                                      const std::vector<std::string>& keys, const Json& value) {
  auto tree = StartingTree(text, exists);
  if (!tree.ok()) {
    return base::Error::New("the file is not JSON setup can change (" + tree.error().Text() +
                            "); add the tavry server yourself");
  }
  Json* at = &*tree;
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    Json& member = (*at)[keys[i]];
    if (member.is_null()) member = Json::object();
    if (!member.is_object()) {
      return base::Error::New(keys[i] + " is not an object; add the tavry server yourself");
    }
    at = &member;
  }
  if (at->contains(keys.back())) {
    return base::Error::New("a " + keys.back() +
                            " entry is there already; take it out and run setup again");
  }
  (*at)[keys.back()] = value;
  return JsonForm(*tree);
}

Json HookEntry(const std::string& command) {
  return {{"matcher", "startup|resume|clear|compact"},
          {"hooks", Json::array({{{"type", "command"}, {"command", command}}})}};
}

base::Result<std::string> AddSessionHook(std::string_view text, bool exists,
                                         const std::string& command) {
  auto tree = StartingTree(text, exists);
  if (!tree.ok()) {
    return base::Error::New("hooks.json is not JSON setup can change (" + tree.error().Text() +
                            ")");
  }
  Json& hooks = (*tree)["hooks"];
  if (!hooks.is_object()) hooks = Json::object();
  Json& start = hooks["SessionStart"];
  if (start.is_array()) {
    for (const Json& entry : start) {
      if (entry.dump(-1, ' ', false, Json::error_handler_t::replace).find("agent context") !=
          std::string::npos) {
        return base::Error::New("a tavry session hook is there already");
      }
    }
  } else {
    start = Json::array();
  }
  start.push_back(HookEntry(command));
  return JsonForm(*tree);
}

base::Result<std::string> CodexTomlEdit(std::string_view text, const std::string& exe,
                                        const std::string& token_file) {
  if (text.find("[mcp_servers.tavry]") != std::string_view::npos) {
    return base::Error::New(
        "~/.codex/config.toml has a tavry MCP server already; take it out and run setup again");
  }
  while (text.ends_with('\n')) text.remove_suffix(1);
  std::string out(text);
  out += "\n\n[mcp_servers.tavry]\ncommand = ";
  base::AppendJsonString(out, exe);
  out += "\nargs = [" + TomlStrings({"mcp", "--token-file", token_file}) + "]\n";
  return out;
}

std::string TomlStrings(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ", ";
    base::AppendJsonString(out, t);
  }
  return out;
}

}  // namespace tavry::cli
