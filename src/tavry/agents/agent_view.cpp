/*
 * Turns agent connections, their folder grants and the door's state into JSON, and decides which
 * roles a person may hand to an agent. CheckGrant finds the person's own role for each folder
 * through FoldersOf and compares it with the asked one by RoleRank; it returns the whole grant or
 * fails at the first bad entry. ViewConnection copies a stored connection and, while its vault is
 * open, adds the vault's present name and folder paths.
 */
#include "tavry/agents/agent_view.h"

#include <algorithm>
#include <iterator>

#include "agentdoor/run_log.h"
#include "base/path.h"
#include "i18n/i18n.h"
#include "tavry/agents/vault_folders_of.h"
#include "tavry/host/vault_runtime.h"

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

// The place on the ladder counted from 1: "reader" gives 1, "writer" 3, "owner" 6. An unknown or
// empty role gives 0, below the rest, so reordering kLadder changes what CheckGrant lets through.
int RoleRank(std::string_view role) {
  static constexpr std::string_view kLadder[] = {"reader", "commenter",  "writer",
                                                 "admin",  "maintainer", "owner"};
  for (size_t i = 0; i < std::size(kLadder); ++i) {
    if (kLadder[i] == role) return static_cast<int>(i) + 1;
  }
  return 0;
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
    // An empty role skips both checks but stays in the result; its folder must still be one of
    // this vault's.
    if (!role.empty()) {
      if (role != "reader" && role != "commenter" && role != "writer") {
        return base::Error::New(i18n::Tr("an agent reads, suggests or writes; nothing more"));
      }
      // Someone with "commenter" (2) who grants "writer" (3) fails here, and an own role of rank 0
      // can pass nothing on.
      if (RoleRank(role) > RoleRank(mine->second)) {
        return base::Error::New(i18n::Tr("an agent cannot be given more than you have"));
      }
    }
    kept.emplace(id, role);
  }
  return kept;
}

AgentConnection ViewConnection(const VaultService& svc, const agentdoor::Connection& c) {
  AgentConnection v;
  v.id = c.id;
  v.name = c.name;
  v.client = c.client;
  v.vault = c.vault;
  v.vault_name = c.vault_name;
  v.created = c.created;
  v.expires = c.expires;
  v.paused = c.paused;
  v.last_used = c.last_used;
  v.trash = c.trash;
  // A limit of zero or below shows the default instead.
  v.hold_changed = c.hold_changed > 0 ? c.hold_changed : agentdoor::kDefaultHoldChanged;
  v.hold_trashed = c.hold_trashed > 0 ? c.hold_trashed : agentdoor::kDefaultHoldTrashed;
  std::map<std::string, std::string> paths;
  if (RuntimePtr rt = RuntimeForVault(svc, c.vault)) {
    v.vault_open = true;
    v.vault_name = base::BasePath(rt->root);
    paths = FolderPathsOf(*rt);
  }
  for (const auto& [id, role] : c.folders) {
    // With the vault closed `paths` is empty, so grants keep their id and role but get an empty
    // path, which sorts first.
    auto found = paths.find(id);
    v.folders.push_back({id, found == paths.end() ? "" : found->second, role});
  }
  std::sort(v.folders.begin(), v.folders.end(),
            [](const AgentFolderGrant& a, const AgentFolderGrant& b) { return a.path < b.path; });
  return v;
}

}  // namespace tavry
