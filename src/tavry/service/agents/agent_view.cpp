/*
 * Turns stored connections into what the page shows, and checks the roles of a grant against the
 * person's own. A connection's view joins its stored fields with the vault's present name and
 * folder paths, which SeeVault can supply only while that vault is open; otherwise the stored
 * vault name stands and the paths are empty. CheckGrant works on an open runtime and stops at the
 * first folder or role it refuses.
 */
#include "tavry/service/agents/agent_view.h"

#include <algorithm>
#include <iterator>

#include "agentdoor/run_log.h"
#include "base/path.h"
#include "base/role_rank.h"
#include "i18n/i18n.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/service/agents/vault_folders_of.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const AgentFolderGrant& g) {
  w.BeginObject();
  w.Field("id", g.id).Field("path", g.path).Field("role", g.role);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const AgentConnection& c) {
  w.BeginObject();
  w.Field("id", c.id).Field("name", c.name).Field("client", c.client).Field("vault", c.vault);
  w.Field("vaultName", c.vault_name).Field("vaultOpen", c.vault_open);
  w.Field("folders", c.folders);
  w.Field("created", c.created).Field("expires", c.expires).Field("paused", c.paused);
  w.Field("lastUsed", c.last_used).Field("trash", c.trash);
  w.Field("holdChanged", c.hold_changed).Field("holdTrashed", c.hold_trashed);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const AgentDoorInfo& d) {
  w.BeginObject();
  w.Field("here", d.here).Field("command", d.command).Field("socket", d.socket);
  w.Field("open", d.open).Field("pairing", d.pairing);
  w.EndObject();
}

base::Result<Roles> CheckGrant(const VaultRuntime& rt, const Roles& grant,
                               const app::Rights* rights) {
  std::map<std::string, std::string> own;
  for (const AgentFolder& f : FoldersOf(rt, rights)) own.emplace(f.id, f.own);
  Roles kept;
  for (const auto& [id, role] : grant) {
    auto mine = own.find(id);
    if (mine == own.end()) {
      return base::Error::New(i18n::Tr("a folder in the grant is not in this vault"));
    }
    // An empty role skips both role checks and is kept as given, but its folder must still be
    // known.
    if (!role.empty()) {
      if (role != "reader" && role != "commenter" && role != "writer") {
        return base::Error::New(i18n::Tr("an agent reads, suggests or writes; nothing more"));
      }
      // With the person a commenter there, reader and commenter pass and writer is refused.
      if (base::RoleRank(role) > base::RoleRank(mine->second)) {
        return base::Error::New(i18n::Tr("an agent cannot be given more than you have"));
      }
    }
    kept.emplace(id, role);
  }
  return kept;
}

namespace {

// What the view shows of one vault: its current name and folder paths while it is open here.
struct VaultSeen {
  bool open = false;
  std::string name;
  std::map<std::string, std::string> paths;
};

VaultSeen SeeVault(const VaultService& svc, const std::string& key) {
  VaultSeen seen;
  if (RuntimePtr rt = RuntimeForVault(svc, key)) {
    seen.open = true;
    seen.name = base::BasePath(rt->root);
    seen.paths = FolderPathsOf(*rt);
  }
  return seen;
}

AgentConnection View(agentdoor::Connection c, const VaultSeen& seen) {
  AgentConnection v;
  v.id = std::move(c.id);
  v.name = std::move(c.name);
  v.client = std::move(c.client);
  v.vault = std::move(c.vault);
  v.vault_name = seen.open ? seen.name : std::move(c.vault_name);
  v.vault_open = seen.open;
  v.created = c.created;
  v.expires = c.expires;
  v.paused = c.paused;
  v.last_used = c.last_used;
  v.trash = c.trash;
  // A stored value of zero or less counts as not set and is shown as the default.
  v.hold_changed = c.hold_changed > 0 ? c.hold_changed : agentdoor::kDefaultHoldChanged;
  v.hold_trashed = c.hold_trashed > 0 ? c.hold_trashed : agentdoor::kDefaultHoldTrashed;
  v.folders.reserve(c.folders.size());
  // Map keys are const in place, so each node is extracted to let its id be moved out. The path is
  // looked up before that move empties the key.
  while (!c.folders.empty()) {
    auto grant = c.folders.extract(c.folders.begin());
    auto found = seen.paths.find(grant.key());
    v.folders.push_back({std::move(grant.key()), found == seen.paths.end() ? "" : found->second,
                         std::move(grant.mapped())});
  }
  // Folders without a known path have an empty one and come first.
  std::sort(v.folders.begin(), v.folders.end(),
            [](const AgentFolderGrant& a, const AgentFolderGrant& b) { return a.path < b.path; });
  return v;
}

}  // namespace

AgentConnection ViewConnection(const VaultService& svc, const agentdoor::Connection& c) {
  // View takes its connection by value, so the caller's stays whole.
  return View(c, SeeVault(svc, c.vault));
}

std::vector<AgentConnection> ViewConnections(const VaultService& svc,
                                             std::vector<agentdoor::Connection> list) {
  // Each vault is looked up once per call: three connections over two vaults cost two lookups, and
  // connections of one vault all show the same name and paths.
  std::map<std::string, VaultSeen> seen;
  std::vector<AgentConnection> out;
  out.reserve(list.size());
  for (agentdoor::Connection& c : list) {
    auto it = seen.find(c.vault);
    if (it == seen.end()) it = seen.emplace(c.vault, SeeVault(svc, c.vault)).first;
    out.push_back(View(std::move(c), it->second));
  }
  return out;
}

}  // namespace tavry
