/*
 * Answers which scopes carry a note, for the vault and for its carriage seam. AttachTo gives both
 * the same Carriers object, so they answer from one state. An attachment's place in a scope is a
 * reason string in the scope's manifest that names its carrier: CarriedBy finds entries by that
 * string and Withdraw removes it. Leaving guards record, for as long as they live, which note is
 * on its way out of which scope, and IsLeaving reads that record under the same mutex.
 */
#include "sharing/shared_scopes.h"

#include <algorithm>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/key_handover.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharing {
namespace {

// CarriedBy and Withdraw both build the reason here, since the string that finds an entry has to
// be the one that is later removed.
std::string AssetReason(const std::string& carrier) {
  return std::string(notedoc::kAssetReasonPrefix) + carrier;
}

}  // namespace

SharedScopes::SharedScopes(reconcile::Coordinator& vault)
    : carriers_(std::make_shared<Carriers>(vault)) {}

SharedScopes::Leaving::Leaving(SharedScopes& part, const vsync::NoteID& note,
                               const vsync::ScopeID& scope)
    : part_(part), key_(note, scope) {
  base::MutexLock lock(part_.mu_);
  part_.leaving_.insert(key_);
}

SharedScopes::Leaving::~Leaving() {
  base::MutexLock lock(part_.mu_);
  // Erasing through the iterator drops one copy. Erasing by key would drop all equal ones, so with
  // two guards on the same note and scope the first to end would also cancel the second.
  part_.leaving_.erase(part_.leaving_.find(key_));
}

bool SharedScopes::IsLeaving(const vsync::NoteID& note, const vsync::ScopeID& scope) {
  base::MutexLock lock(mu_);
  return leaving_.count({note, scope}) != 0;
}

SharedScopes& SharedScopes::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  SharedScopes& part = vault.Attach(std::make_unique<SharedScopes>(vault));
  seams.carriage = std::make_shared<ScopeDocCarriage>(vault, part.carriers_);
  return part;
}

SharedScopes* SharedScopes::Of(reconcile::Coordinator& vault) { return vault.Find<SharedScopes>(); }

std::vector<vsync::ScopeID> ScopeDocCarriage::ScopesCarrying(const vsync::NoteID& note,
                                                             const vsync::ScopeID& own) {
  std::vector<vsync::ScopeID> out = carriers_->ScopesCarrying(note);
  // The caller's own scope is left out: a note carried by own, A and B yields A and B, in their
  // order.
  out.erase(std::remove(out.begin(), out.end(), own), out.end());
  return out;
}

std::vector<vsync::ScopeID> ScopeDocCarriage::HeldScopes() {
  std::vector<vsync::ScopeID> out;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return out;
  const std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) out.push_back(scope);
  return out;
}

base::Result<void> ScopeDocCarriage::CarryAsset(const std::string& carrier, int64_t at_ms,
                                                const vsync::AssetRef& ref,
                                                const vsync::ScopeID& scope) {
  return KeyHandover(vault_).CarryAsset(carrier, at_ms, ref, scope);
}

base::Result<std::vector<vsync::NoteID>> ScopeDocCarriage::CarriedBy(const std::string& carrier,
                                                                     const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(
      std::shared_ptr<const crdt::Doc> doc,
      reconcile::ScopeStore::Of(vault_).Peek(membership::ManifestOf(vault_.VaultId(), scope)));
  const std::string reason = AssetReason(carrier);
  std::vector<vsync::NoteID> out;
  for (const auto& [hex, entry] : notedoc::ScopeNotes(*doc)) {
    // An attachment that is in the scope through another carrier alone is skipped, as is one whose
    // reason from this carrier is no longer live.
    if (!entry.IsAsset() || !entry.LiveVia(reason)) continue;
    if (std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(hex)) out.push_back(*id);
  }
  return out;
}

base::Result<void> ScopeDocCarriage::Withdraw(const std::string& carrier, int64_t at_ms,
                                              const std::vector<vsync::NoteID>& ids,
                                              const vsync::ScopeID& scope) {
  const std::string reason = AssetReason(carrier);
  return membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        bool changed = false;
        for (const vsync::NoteID& id : ids) {
          TAVRY_ASSIGN_OR_RETURN(notedoc::Withdrawal w,
                                 notedoc::RemoveScopeNoteVia(doc, base::Hex(id), reason, at_ms));
          // Keeps an earlier change: once one id has changed the document, a later one that
          // changes nothing must not turn the result back to false.
          changed = changed || w.changed;
        }
        return changed;
      });
}

}  // namespace tavry::sharing
