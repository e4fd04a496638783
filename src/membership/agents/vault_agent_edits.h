// The agent edits record of an open vault (agent_edits.h): made when the vault starts attributing
// changes, fed by the document store's provenance hook whichever way a change becomes known (made
// here, opened from the store, taken in from a peer), and written first when the vault closes,
// unless the close discards its state. The vault's search reads it as its note-agents provider.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     VaultAgentEdits::AttachTo(vault);
//   };
//   auto agents = NoteAgentEditsOf(vault);   // path -> {"claude"}
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_AGENTS_VAULT_AGENT_EDITS_H_
#define TAVRY_MEMBERSHIP_AGENTS_VAULT_AGENT_EDITS_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "membership/agents/agent_edits.h"
#include "reconcile/coordinator/vault_part.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

using NoteAgentsLookup = std::function<std::vector<std::string>(const std::string& path)>;

class VaultAgentEdits final : public reconcile::VaultPart {
 public:
  // REQUIRES: `vault` outlives the value.
  VaultAgentEdits(reconcile::Coordinator& vault, AgentEdits::Options options);
  // Makes the record from the vault's folder and installs it as the store's provenance hook;
  // only inside OpenOptions::attach.
  static VaultAgentEdits& AttachTo(reconcile::Coordinator& vault, AgentEdits::Options options = {});
  static VaultAgentEdits* Of(reconcile::Coordinator& vault);
  ~VaultAgentEdits() override;

  AgentEdits& Record() { return *record_; }
  // Path -> the names of the agents that changed the note there; none for a path the index does
  // not know. The lookup keeps the record, not the vault: call it only while the vault is open.
  NoteAgentsLookup NoteAgentEdits();

  // Writes the record first of all, and marks the close as one that keeps the vault's state.
  void Closing() override;
  // Arms no further write; for a close that keeps the state, writes what the engine's drain
  // added. The destructor, after the vault's final writes, writes what those added.
  void Stop() override;

 private:
  reconcile::Coordinator& vault_;
  const std::shared_ptr<AgentEdits> record_;
  bool keep_ = false;  // set by Closing; read by the closing task only
};

// The vault's lookup; one that answers nothing while the vault has no record.
NoteAgentsLookup NoteAgentEditsOf(reconcile::Coordinator& vault);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_AGENTS_VAULT_AGENT_EDITS_H_
