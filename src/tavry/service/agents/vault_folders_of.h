// What the agent door knows of the vaults open in this process: which runtime a vault key names,
// the folders of a vault an agent may be granted, with the person's own role at each.
//
//   RuntimePtr rt = RuntimeForVault(svc, conn.vault);     // null: not open, or still opening
//   for (const AgentFolder& f : FoldersOf(*rt, rights)) ...
//
// A vault key is the vault id of the coordinator's keyring as 32 lower-case hex digits.
//
// Thread safety: reads a snapshot of the runtimes; any thread.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_VAULT_FOLDERS_OF_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_VAULT_FOLDERS_OF_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/rights.h"
#include "base/json_writer.h"
#include "tavry/host/vault_service.h"

namespace tavry {

struct AgentFolder {
  std::string id;    // 32 hex digits; "" for the top and for a folder whose id is all zero
  std::string path;  // vault-relative; "" for the top
  std::string own;   // the person's role there, or ""
  friend bool operator==(const AgentFolder&, const AgentFolder&) = default;
};
void WriteJson(base::JsonWriter& w, const AgentFolder& f);

// The vault key of an open coordinator.
std::string AgentVaultKey(reconcile::Coordinator& c);

// The first runtime, neither closing nor without a coordinator, whose vault key is exactly `key`.
RuntimePtr RuntimeForVault(const VaultService& svc, std::string_view key);

// The top first, then each folder of the vault's tree that has a folder id, depth first, each
// before its children. The top alone when the tree cannot be read; none without a coordinator.
// `rights` answers the person's roles; the coordinator's own when null.
std::vector<AgentFolder> FoldersOf(const VaultRuntime& rt, const app::Rights* rights);

// Folder id to path over FoldersOf ("" to "" for the top).
std::map<std::string, std::string> FolderPathsOf(const VaultRuntime& rt);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_VAULT_FOLDERS_OF_H_
