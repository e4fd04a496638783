/*
 * Sets up an agent host to use Tavry: ConfigureHost picks one function by the host's word. Each of
 * these writes the skill folder first and returns on failure, before it touches the host's own
 * settings. It then registers the MCP server by files, by the host's command or by an edit to its
 * settings, and leaves notes for what the person must do. The Kit carries the host, the
 * environment and the record through all of them.
 */
#include "cli/host_configs.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "agentkit/agentkit.h"
#include "base/json_text.h"
#include "cli/host_edits.h"
#include "cli/json_form.h"
#include "cli/yaml_server.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// `tavry mcp --token-file <token file>` as a list: the program first when `with_program`.
std::vector<std::string> ServerCommand(const Kit& kit, bool with_program) {
  // The program is left out for hosts whose settings hold the command and its arguments in
  // separate fields.
  std::vector<std::string> cmd = {"mcp", "--token-file", kit.record().token};
  if (with_program) cmd.insert(cmd.begin(), kit.env().exe);
  return cmd;
}

// The skill folder with the kit's texts and any other files.
base::Result<void> MakeSkill(Kit& kit, std::map<std::string, std::string> more = {}) {
  // merge does not replace a key already present, so a file passed in `more` would win over a kit
  // text of the same name.
  more.merge(SkillFiles());
  return kit.MakeDir(kit.Home(kit.host().skill_dir), more);
}

// Everything goes into the skill folder: the plugin description, the MCP server and the session
// hook are files beside the skill texts, and no host command is run.
base::Result<void> ClaudeCode(Kit& kit) {
  Json plugin = {
      {"description", "The person's Tavry vault: notes, search, and the agent's memory."},
      {"name", "tavry"}};
  Json mcp = {{"mcpServers",
               {{"tavry", {{"args", ServerCommand(kit, false)}, {"command", kit.env().exe}}}}}};
  // Json::array is spelled out so that SessionStart holds a list even with a single entry.
  Json hooks = {{"hooks", {{"SessionStart", Json::array({HookEntry(kit.ContextCmd())})}}}};
  TAVRY_RETURN_IF_ERROR(MakeSkill(kit, {{".claude-plugin/plugin.json", JsonForm(plugin)},
                                        {".mcp.json", JsonForm(mcp)},
                                        {"hooks/hooks.json", JsonForm(hooks)}}));
  kit.Note("Start a new Claude Code session: it loads Tavry from " +
           kit.Home(kit.host().skill_dir) + " (check with `claude plugin list`).");
  return {};
}

base::Result<void> Codex(Kit& kit) {
  TAVRY_RETURN_IF_ERROR(MakeSkill(kit));
  // The "--" separates Codex's own options from the server's command, so "--token-file" is passed
  // on to the server.
  std::vector<std::string> add = {"codex", "mcp", "add", "tavry", "--"};
  for (std::string& word : ServerCommand(kit, true)) add.push_back(std::move(word));
  // The settings file is edited here only when the host's command did not do the job. The session
  // hook below is added in both cases.
  if (!kit.HostCmd(add, kit.host().undo)) {
    const std::string exe = kit.env().exe, token = kit.record().token;
    TAVRY_RETURN_IF_ERROR(
        kit.Change(kit.Home(".codex/config.toml"),
                   [&](std::string_view text, bool) { return CodexTomlEdit(text, exe, token); }));
  }
  const std::string context = kit.ContextCmd();
  TAVRY_RETURN_IF_ERROR(kit.Change(
      kit.Home(".codex/hooks.json"),
      [&](std::string_view text, bool exists) { return AddSessionHook(text, exists, context); }));
  kit.Note("In Codex, trust the new session-start hook once with /hooks.");
  return {};
}

base::Result<void> OpenCode(Kit& kit) {
  TAVRY_RETURN_IF_ERROR(MakeSkill(kit));
  const std::vector<std::string> command = ServerCommand(kit, true);
  struct stat st;
  // An existing opencode.jsonc is left untouched: the person gets the entry to paste, and
  // opencode.json is not written either.
  if (::stat(kit.Home(".config/opencode/opencode.jsonc").c_str(), &st) == 0) {
    kit.Note(
        "Add to opencode.jsonc under mcp.servers:\n  \"tavry\": {\"type\": \"local\", "
        "\"command\": " +
        base::JsonText(Json(command)) + "}");
    return {};
  }
  // OpenCode takes program and arguments as one list, hence ServerCommand with the program in
  // front.
  const Json entry = {{"type", "local"}, {"command", command}};
  return kit.Change(kit.Home(".config/opencode/opencode.json"),
                    [&](std::string_view text, bool exists) {
                      return SetJSONPath(text, exists, {"mcp", "servers", "tavry"}, entry);
                    });
}

base::Result<void> Hermes(Kit& kit) {
  TAVRY_RETURN_IF_ERROR(MakeSkill(kit));
  const std::string exe = kit.env().exe;
  const std::vector<std::string> args = ServerCommand(kit, false);
  TAVRY_RETURN_IF_ERROR(
      kit.Change(kit.Home(".hermes/config.yaml"), [&](std::string_view text, bool) {
        return SetYAMLServer(text, "mcp_servers", "tavry", exe, args);
      }));
  // The nightly job is only suggested; nothing here schedules it.
  kit.Note(
      "To have Hermes tidy its Tavry memory every night (the gateway must be running):\n  hermes "
      "cron create \"every 1d at 03:00\" \"Tidy your Tavry memory, as the tavry skill says\" "
      "--skill tavry --name tavry-tidy");
  return {};
}

base::Result<void> OpenClaw(Kit& kit) {
  TAVRY_RETURN_IF_ERROR(MakeSkill(kit));
  // Each server argument needs an "--arg" of its own, so the list is written out here. It must
  // stay in step with ServerCommand.
  const std::vector<std::string> add = {"openclaw",  "mcp",          "add",   "tavry",
                                        "--command", kit.env().exe,  "--arg", "mcp",
                                        "--arg",     "--token-file", "--arg", kit.record().token};
  // No undo is passed along, so the note tells the person which entry to remove by hand. If the
  // command fails, the same words are shown for them to run.
  if (kit.HostCmd(add, {})) {
    kit.Note(
        "When you remove this setup, take the tavry server out of ~/.openclaw/openclaw.json "
        "(mcp.servers.tavry) too.");
  } else {
    kit.Note("Add the MCP server to OpenClaw:\n  " + ShellLine(add));
  }
  kit.Note(
      "To have OpenClaw tidy its Tavry memory, schedule it, for example:\n  openclaw automations "
      "create \"every day at 03:00\" --name tavry-tidy --system-event \"Tidy your Tavry memory, "
      "as the tavry skill says\"");
  return {};
}

}  // namespace

// The names are relative to the skill folder, where MakeSkill puts them.
std::map<std::string, std::string> SkillFiles() {
  return {{"SKILL.md", std::string(agentkit::Skill())},
          {"memory.md", std::string(agentkit::Memory())}};
}

base::Result<void> ConfigureHost(Kit& kit) {
  const std::string_view word = kit.host().word;
  if (word == "claude-code") return ClaudeCode(kit);
  if (word == "codex") return Codex(kit);
  if (word == "opencode") return OpenCode(kit);
  if (word == "hermes") return Hermes(kit);
  // Any word not matched above ends up here, so a new host needs its own test before this line.
  return OpenClaw(kit);
}

}  // namespace tavry::cli
