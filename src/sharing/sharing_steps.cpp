#include "sharing/sharing_steps.h"

#include "identity/child_founders.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "sharing/limited_copy.h"
#include "sharing/note_sweep.h"
#include "sharing/note_unsharing.h"
#include "sharing/rotation_takeup.h"
#include "sharing/share_notices.h"
#include "sharing/shared_scopes.h"

namespace tavry::sharing {

void SharingSteps::NoticeShares(const membership::HeldGens& before) {
  Record("notices");
  reconcile::Notifier* notifier = vault_.Find<reconcile::Notifier>();
  // The scopes held at opening are not news.
  if (notifier == nullptr || !notifier->ScopesListed()) return;
  std::vector<reconcile::Notice> fresh = ShareNotices(vault_, before);
  if (fresh.empty()) return;
  // The vault outlives its background handlers.
  vault_.Background([&vault = vault_, fresh = std::move(fresh)]() mutable {
    reconcile::Notifier::Of(vault).Raise(std::move(fresh));
  });
}

void SharingSteps::PublishDeviceBoxes() {
  Record("boxes");
  boxes_.Publish();
}

void SharingSteps::PinFounders() {
  Record("founders");
  // A scope another device of this person founded is trusted here only through the parent that
  // records its founder: without the pin its membership changes would be held for good.
  identity::PinDerivedFounders(vault_);
  identity::RecordChildFounders(vault_);
}

void SharingSteps::PublishSelfNames() {
  Record("names");
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  if (rights == nullptr) return;
  membership::ScopeNaming(vault_, rights->Names(), rights->Identity()).PublishScopeSelfNames();
}

void SharingSteps::GraftLimitedFolders() {
  Record("graft");
  LimitedCopy(vault_).GraftLimitedFolders();
}

void SharingSteps::RefreshReadOnly() {
  Record("readonly");
  LimitedCopy(vault_).RefreshReadOnly();
}

void SharingSteps::HandMissingNoteKeys() {
  Record("handover");
  // The first refresh runs while the vault attaches its parts, before the shared scopes are.
  if (SharedScopes::Of(vault_) != nullptr) NoteUnsharing(vault_).RetryHandovers();
}

std::vector<vsync::ScopeID> SharingSteps::AdoptScopeRotations(membership::HeldKeys& held) {
  Record("rotations");
  return RotationTakeUp(vault_).AdoptScopeRotations(held);
}

base::Result<void> SharingSteps::RekeyCarriedNotes(const vsync::ScopeID& scope) {
  Record("rekey " + membership::HexScope(scope));
  return RotationTakeUp(vault_).RekeyCarriedNotes(scope);
}

void SharingSteps::SweepUnreachable() {
  Record("sweep");
  NoteSweep(vault_).SweepUnreachable();
}

}  // namespace tavry::sharing
