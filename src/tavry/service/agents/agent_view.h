// The page's view of agent connections, and the rule that an agent is never granted more than
// the person holds: what the agent management methods answer and check.
//
//   TAVRY_ASSIGN_OR_RETURN(Roles checked, CheckGrant(*rt, asked, door.rights()));
//   AgentConnection shown = ViewConnection(svc, stored);
//
// Thread safety: reads the vault's folders at the moment of the call; any thread.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_AGENT_VIEW_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_AGENT_VIEW_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agentdoor/connection.h"
#include "app/rights.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// Folder id ("" the top) to role name, as the page passes a grant.
using Roles = std::map<std::string, std::string>;

struct AgentFolderGrant {
  std::string id;
  std::string path;  // "" for the top, and for a folder not found in an open vault
  std::string role;
};

struct AgentConnection {
  std::string id, name, client, vault, vault_name;
  bool vault_open = false;
  std::vector<AgentFolderGrant> folders;  // by path
  int64_t created = 0, expires = 0;
  bool paused = false;
  int64_t last_used = 0;
  bool trash = false;
  int64_t hold_changed = 0, hold_trashed = 0;  // the defaults shown in place of 0
};

struct AgentDoorInfo {
  bool here = false;
  std::string command, socket;
  bool open = false, pairing = false;
};

void WriteJson(base::JsonWriter& w, const AgentFolderGrant& g);
void WriteJson(base::JsonWriter& w, const AgentConnection& c);
void WriteJson(base::JsonWriter& w, const AgentDoorInfo& d);

// The grant kept: every folder must be one of the vault's; a role must be empty, "reader",
// "commenter" or "writer", and not above the person's own there. Refusals (in the interface
// language): "a folder in the grant is not in this vault", "an agent reads, suggests or writes;
// nothing more", "an agent cannot be given more than you have".
base::Result<Roles> CheckGrant(const VaultRuntime& rt, const Roles& grant,
                               const app::Rights* rights);

// The stored connection as the page shows it, with its vault's current name and folder paths
// when that vault is open here.
AgentConnection ViewConnection(const VaultService& svc, const agentdoor::Connection& c);
// The same for each of the list, in its order, each vault looked at once; the list's texts are
// moved into the views.
std::vector<AgentConnection> ViewConnections(const VaultService& svc,
                                             std::vector<agentdoor::Connection> list);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_AGENT_VIEW_H_
