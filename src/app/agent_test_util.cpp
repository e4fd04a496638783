/*
 * Builds a vault on disk for the agent tests and makes callers whose grants are keyed by its
 * folder ids. The files are written first, then the vault is opened over them and given a graph
 * source that forwards to its coordinator. Grants come last, because folder ids are asked of the
 * running coordinator.
 */
#include "app/agent_test_util.h"

#include "base/crypto.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vault/providers.h"

namespace tavry::app {
namespace {

// The coordinator's note graph, as the program's runtime hands it to the vault.
class CoordinatorGraph final : public vault::GraphSource {
 public:
  explicit CoordinatorGraph(reconcile::Coordinator& c) : c_(c) {}
  std::optional<graph::NoteID> GraphID(const std::string& path) override {
    return c_.notes().GraphID(path);
  }
  std::shared_ptr<const graph::Snapshot> GraphSnapshot(const std::string& daily) override {
    return c_.notes().GraphSnapshot(daily);
  }

 private:
  // Not owned: the coordinator has to outlive every use of this source.
  reconcile::Coordinator& c_;
};

}  // namespace

FolderID FolderIDOf(reconcile::Coordinator& c, const std::string& folder) {
  FolderID id{};
  if (folder.empty()) return id;
  auto bytes = base::FromHex(c.folders().FolderIDAt(folder));
  // The id is copied only when the hex decodes to exactly the id's size, so a malformed one can't
  // overrun the array.
  if (bytes && bytes->size() == id.size()) std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

AgentVault::AgentVault(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [rel, text] : files) reconcile::Save(dir_, rel, text);
  vault_ = std::make_unique<OpenVault>(dir_.root());
  // c() dereferences this pointer, so the graph source is set only when a coordinator exists.
  if (vault_->c() != nullptr)
    vault_->v().providers().SetGraphSource(std::make_shared<CoordinatorGraph>(c()));
}

Caller AgentVault::Agent(const std::vector<std::pair<std::string, std::string>>& roles,
                         std::string client, std::string run) {
  Caller agent;
  agent.kind = "mcp";
  agent.client = std::move(client);
  agent.run = std::move(run);
  // A folder named twice keeps its last role.
  for (const auto& [folder, role] : roles) agent.grant.folders[FolderIDOf(c(), folder)] = role;
  return agent;
}

std::string AgentVault::Disk(const std::string& rel) const { return reconcile::Disk(dir_, rel); }

}  // namespace tavry::app
