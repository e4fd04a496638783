/*
 * Ties an AgentEdits record to an open vault: the store's provenance hook adds names to it, and
 * lookups turn a path into a note ID and read the names back. Closing sets keep_, and Stop and the
 * destructor flush again only when it is set, so a close that skips Closing does not save what is
 * still unwritten.
 */
#include "membership/agents/vault_agent_edits.h"

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"

namespace tavry::membership {

VaultAgentEdits::VaultAgentEdits(reconcile::Coordinator& vault, AgentEdits::Options options)
    : vault_(vault), record_(std::make_shared<AgentEdits>(vault.Root(), std::move(options))) {
  // The hook holds the record weakly, so a call that comes after the record is gone does nothing
  // instead of touching freed memory.
  reconcile::ScopeStore::Of(vault).SetProvenanceHook(
      [weak = std::weak_ptr<AgentEdits>(record_)](const vsync::NoteID& note,
                                                  const vsync::Provenance& prov) {
        if (auto record = weak.lock()) record->Add(prov, note);
      });
}

VaultAgentEdits& VaultAgentEdits::AttachTo(reconcile::Coordinator& vault,
                                           AgentEdits::Options options) {
  return vault.Attach(std::make_unique<VaultAgentEdits>(vault, std::move(options)));
}

VaultAgentEdits* VaultAgentEdits::Of(reconcile::Coordinator& vault) {
  return vault.Find<VaultAgentEdits>();
}

VaultAgentEdits::~VaultAgentEdits() {
  // The hook comes off before the last Flush, so changes made afterwards no longer reach the
  // record.
  reconcile::ScopeStore::Of(vault_).SetProvenanceHook(nullptr);
  if (keep_) record_->Flush();
}

NoteAgentsLookup VaultAgentEdits::NoteAgentEdits() {
  return [this, record = record_](const std::string& path) {
    const std::optional<vsync::NoteID> note = vault_.notes().NoteIDForPath(path);
    return note ? record->Clients(*note) : std::vector<std::string>{};
  };
}

void VaultAgentEdits::Closing() {
  keep_ = true;
  record_->Flush();
}

void VaultAgentEdits::Stop() {
  record_->Stop();
  if (keep_) record_->Flush();
}

NoteAgentsLookup NoteAgentEditsOf(reconcile::Coordinator& vault) {
  if (VaultAgentEdits* edits = VaultAgentEdits::Of(vault)) return edits->NoteAgentEdits();
  return [](const std::string&) { return std::vector<std::string>{}; };
}

}  // namespace tavry::membership
