/*
 * Works out what a connection may use and see now, and how its closed state is worded. Tools are
 * chosen from the grant and, if the vault is open, from the caller's best role; StatusOf joins
 * them with the folder paths. Abilities a backend may lack are found by dynamic_cast.
 */
#include "agentdoor/server.h"

#include <algorithm>

#include "agentdoor/errors.h"

namespace tavry::agentdoor {

std::string ClosedText(const base::Error& reason) {
  if (base::Is(reason, ErrPaused))
    return "this connection is paused in Tavry (Preferences → Agents)";
  if (base::Is(reason, ErrExpired) || base::Is(reason, app::ErrGrantExpired)) {
    return "this connection has expired; give it a new end date in Tavry (Preferences → Agents)";
  }
  return reason.Text();
}

std::vector<const Tool*> Server::ToolsOf(const Connection& c) const {
  app::Grant grant = c.Grant();
  // Stays the answer when the vault is not open or no best role can be had.
  std::vector<const Tool*> tools = ToolsFor(grant);
  if (auto app = p_.backend->App(c.vault); app.ok()) {
    app::Caller caller;
    caller.kind = "mcp";
    caller.client = c.name;
    caller.grant = grant;
    if (auto best = (*app)->BestRole(caller); best.ok()) tools = ToolsAt(*best, grant.trash);
  }
  bool model = false;
  // A backend that is no ModelChecker counts as having no model.
  if (auto* checker = dynamic_cast<ModelChecker*>(p_.backend)) model = checker->HasModel(c.vault);
  if (!model) std::erase_if(tools, [](const Tool* t) { return t->model; });
  return tools;
}

std::vector<StatusFolder> Server::GrantPaths(const Connection& c) const {
  std::map<std::string, std::string> paths;
  if (auto* namer = dynamic_cast<FolderNamer*>(p_.backend)) paths = namer->FolderPaths(c.vault);
  std::vector<StatusFolder> out;
  for (const auto& [key, role] : c.folders) {
    if (role.empty()) continue;
    // The root needs no lookup, so a whole-vault grant shows even while the vault is closed.
    if (key.empty()) {
      out.push_back({"", role});
      continue;
    }
    auto it = paths.find(key);
    if (it != paths.end()) out.push_back({it->second, role});
  }
  std::sort(out.begin(), out.end(),
            [](const StatusFolder& a, const StatusFolder& b) { return a.path < b.path; });
  return out;
}

Status Server::StatusOf(const Connection& c) const {
  Status s{c.name, c.vault_name, c.expires, {}, p_.backend->App(c.vault).ok(), GrantPaths(c)};
  for (const Tool* t : ToolsOf(c)) s.tools.push_back(t->name);
  return s;
}

// Shared ownership lets the caller take the returned lock after mu_ is released, so one
// connection's wait does not block the others.
std::shared_ptr<base::Mutex> Server::WriterLock(const std::string& conn) {
  base::MutexLock lock(mu_);
  auto& slot = writers_[conn];
  if (slot == nullptr) slot = std::make_shared<base::Mutex>();
  return slot;
}

}  // namespace tavry::agentdoor
