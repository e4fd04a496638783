/*
 * Matches vault keys to running vaults and flattens a vault's folder tree into a list of ids,
 * paths and roles. FoldersOf does the walk, and FolderPathsOf reduces its result to a lookup by
 * id, for which the roles are of no interest.
 */
#include "tavry/service/agents/vault_folders_of.h"

#include <algorithm>

#include "base/crypto.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_runtime.h"
#include "vault/folders.h"
#include "vault/vault.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const AgentFolder& f) {
  w.BeginObject();
  w.Field("id", f.id).Field("path", f.path).Field("own", f.own);
  w.EndObject();
}

std::string AgentVaultKey(reconcile::Coordinator& c) { return base::Hex(c.VaultId()); }

RuntimePtr RuntimeForVault(const VaultService& svc, std::string_view key) {
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    if (rt->IsClosing()) continue;
    auto c = rt->Coordinator();
    if (c != nullptr && AgentVaultKey(*c) == key) return rt;
  }
  return nullptr;
}

namespace {

std::string FolderKey(const app::FolderID& id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; }) ? "" : base::Hex(id);
}

}  // namespace

std::vector<AgentFolder> FoldersOf(const VaultRuntime& rt, const app::Rights* rights) {
  std::vector<AgentFolder> out;
  auto c = rt.Coordinator();
  if (c == nullptr) return out;
  const app::CoordinatorRights own(*c);
  // `own` is built even when `rights` is given, so that the reference has an object to bind to
  // that lasts until the function returns.
  const app::Rights& r = rights != nullptr ? *rights : own;
  out.push_back({"", "", r.RoleAt("")});
  auto tree = rt.v->folders().Tree();
  if (!tree.ok() || *tree == nullptr) return out;
  // Depth first without recursion: a vault's folders nest as deep as its files do.
  std::vector<const vault::Node*> todo;
  // Pushed in reverse because the stack pops from the back: for folders a and b, a is popped first
  // and its whole subtree is listed before b.
  for (auto it = (*tree)->rbegin(); it != (*tree)->rend(); ++it) todo.push_back(&*it);
  while (!todo.empty()) {
    const vault::Node* n = todo.back();
    todo.pop_back();
    if (!n->is_dir) continue;
    std::vector<app::FolderID> chain = r.FolderIDsAt(n->rel_path);
    // A folder without an id is left out of the list, but its children are still pushed and may be
    // listed.
    if (!chain.empty())
      out.push_back({FolderKey(chain.back()), n->rel_path, r.RoleAt(n->rel_path)});
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) todo.push_back(&*it);
  }
  return out;
}

std::map<std::string, std::string> FolderPathsOf(const VaultRuntime& rt) {
  std::map<std::string, std::string> out;
  // emplace keeps the first path seen for an id, so the top, which is listed first, keeps "" even
  // if a later folder has the same id.
  for (const AgentFolder& f : FoldersOf(rt, nullptr)) out.emplace(f.id, f.path);
  return out;
}

}  // namespace tavry
