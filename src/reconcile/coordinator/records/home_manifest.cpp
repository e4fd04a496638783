/*
 * Reads and edits the vault's membership and profiles documents through the document store, and
 * answers questions about keys and signing identity from the keyring. Reads peek at the store's
 * cached, const copy, while edits share one load, edit, commit, announce sequence and differ only
 * in the document id they pass. For membership, the home scope is first mapped to its fixed
 * document id; other scopes use an id computed from the scope.
 */
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

base::Result<std::shared_ptr<const crdt::Doc>> VaultRecords::PeekManifest() const {
  return cx_.docs->Peek(vsync::kHomeManifestID);
}

base::Result<std::shared_ptr<const crdt::Doc>> VaultRecords::PeekScopeManifest(
    const vsync::ScopeID& scope) const {
  if (scope == cx_.ring->HomeScope()) return PeekManifest();
  return cx_.docs->Peek(vsync::ManifestID(scope));
}

bool VaultRecords::OwnerStands(const vsync::ScopeID& scope, const std::string& member,
                               std::span<const uint8_t> sign_pub) const {
  return cx_.seams.rights->OwnerStands(scope, member, sign_pub);
}

base::Result<bool> VaultRecords::EditManifest(const ManifestEdit& edit) {
  return EditMembershipDoc(vsync::kHomeManifestID, edit);
}

base::Result<bool> VaultRecords::EditScopeManifest(const vsync::ScopeID& scope,
                                                   const ManifestEdit& edit) {
  if (scope == cx_.ring->HomeScope()) return EditManifest(edit);
  return EditMembershipDoc(vsync::ManifestID(scope), edit);
}

base::Result<bool> VaultRecords::EditScopeProfiles(const vsync::ScopeID& scope,
                                                   const ManifestEdit& edit) {
  // Unlike membership, profiles have no special home id, so the home scope takes the same computed
  // id as the others.
  return EditMembershipDoc(vsync::ProfilesID(scope), edit);
}

base::Result<bool> VaultRecords::EditMembershipDoc(const vsync::NoteID& id,
                                                   const ManifestEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(id));
  TAVRY_ASSIGN_OR_RETURN(bool changed, edit(doc));
  if (!changed) return false;
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, id));
  // Runs only after the commit succeeded, since a failed commit returns above and sync must not be
  // told of a commit that was not made.
  cx_.Announce(id);
  return true;
}

std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const crdt::Doc>>>
VaultRecords::PeekScopeManifests() const {
  std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const crdt::Doc>>> docs;
  if (!cx_.ring) return docs;
  const std::shared_ptr<const vsync::ScopeSet> set = cx_.ring->Scopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) {
    if (auto doc = cx_.docs->Peek(vsync::ManifestID(scope)); doc.ok())
      docs.emplace_back(scope, *doc);
  }
  return docs;
}

VaultRecords::HomeKeys VaultRecords::HomeKeyFacts() const {
  // One local pointer serves all three reads, so the facts come from the same keyring.
  const vsync::KeyringPtr ring = cx_.ring;
  return {ring->HomeKey().gen, ring->HasMaster(), ring->LimitedTo().has_value()};
}

VaultRecords::ScopeVault VaultRecords::ScopeVaultOf(const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = cx_.ring;
  vsync::VaultID vault = ring->vault_id();
  // An all-zero vault in the scope's keys counts as naming none, so the lookup falls through to
  // the limiting vault and then to this one.
  if (auto keys = ring->ScopeKeysFor(scope); keys && !vsync::IsZero(keys->vault)) {
    vault = keys->vault;
  } else if (auto limited = ring->LimitedTo()) {
    vault = *limited;
  }
  if (vault == ring->vault_id()) return {vault, ring->device_id()};
  return {vault, ring->VaultDeviceID(vault, ring->device_id())};
}

}  // namespace tavry::reconcile
