/*
 * Answers which agents edited a note with lookups over a vault's coordinator, locked anew each
 * time a lookup is requested and answered with empty lists once the coordinator is gone.
 */
#include "tavry/host/agent_edits_provider.h"

#include "membership/agents/vault_agent_edits.h"

namespace tavry {
namespace {

class AgentEditsProvider final : public vault::NoteAgents {
 public:
  explicit AgentEditsProvider(std::weak_ptr<reconcile::Coordinator> c) : c_(std::move(c)) {}

  std::function<std::vector<std::string>(const std::string& path)> NoteAgentEdits() override {
    std::shared_ptr<reconcile::Coordinator> c = c_.lock();
    if (c == nullptr) return [](const std::string&) { return std::vector<std::string>{}; };
    // Capturing c matters because the lookup is built from a bare reference to the coordinator.
    return [c, lookup = membership::NoteAgentEditsOf(*c)](const std::string& path) {
      return lookup(path);
    };
  }

 private:
  std::weak_ptr<reconcile::Coordinator> c_;
};

}  // namespace

void InstallAgentEditsProvider(vault::Vault& v,
                               const std::shared_ptr<reconcile::Coordinator>& coord) {
  v.providers().SetNoteAgents(std::make_shared<AgentEditsProvider>(coord));
}

}  // namespace tavry
