#include "cli/hosts.h"

#include <algorithm>

namespace tavry::cli {
namespace {

const std::vector<Host>& Hosts() {
  static const std::vector<Host> hosts = {
      {"claude-code", "Claude Code", "coding", ".claude/skills/tavry", {}, "", {}},
      {"codex",
       "Codex",
       "coding",
       ".agents/skills/tavry",
       {".codex/config.toml", ".codex/hooks.json"},
       "codex",
       {"codex", "mcp", "remove", "tavry"}},
      {"opencode",
       "OpenCode",
       "coding",
       ".config/opencode/skills/tavry",
       {".config/opencode/opencode.json"},
       "",
       {}},
      {"hermes", "Hermes", "always-on", ".hermes/skills/tavry", {".hermes/config.yaml"}, "", {}},
      {"openclaw", "OpenClaw", "always-on", ".openclaw/skills/tavry", {}, "openclaw", {}},
  };
  return hosts;
}

}  // namespace

const Host* FindHost(std::string_view word) {
  for (const Host& h : Hosts()) {
    if (h.word == word) return &h;
  }
  return nullptr;
}

std::string HostWords() {
  std::vector<std::string_view> words;
  for (const Host& h : Hosts()) words.push_back(h.word);
  std::sort(words.begin(), words.end());
  std::string out;
  for (std::string_view w : words) out += (out.empty() ? "" : ", ") + std::string(w);
  return out;
}

}  // namespace tavry::cli
