#include "sharing/sharing_steps.h"

#include "base/crypto.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/limited_copy.h"
#include "sharing/note_unsharing.h"
#include "sharing/shared_scopes.h"

namespace tavry::sharing {

void SharingSteps::NoticeShares(const membership::HeldGens& before) {
  Record("notices");
  reconcile::Notifier* notifier = vault_.Find<reconcile::Notifier>();
  // The scopes held at opening are not news.
  if (notifier == nullptr || !notifier->ScopesListed()) return;
  vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  if (!ring || registry == nullptr) return;
  std::vector<reconcile::Notice> notices;
  const int64_t now = vault_.sync().clock().UnixMillis();
  for (const auto& [scope, gens] : membership::HeldScopeGens(*ring)) {
    if (before.contains(scope)) continue;
    if (notifier->TakeSelfAdopted(scope) || registry->OwnsScope(scope)) continue;
    auto doc = vault_.records().PeekScopeManifest(scope);
    if (!doc.ok()) continue;
    notices.push_back(reconcile::Notice{.kind = "share",
                                        .key = "share:" + base::Hex(scope),
                                        .title = notedoc::ScopeName(**doc),
                                        .at = now});
  }
  if (notices.empty()) return;
  reconcile::Coordinator& vault = vault_;
  vault.Background(
      [&vault, notices = std::move(notices)] { reconcile::Notifier::Of(vault).Raise(notices); });
}

void SharingSteps::PublishDeviceBoxes() {
  Record("boxes");
  boxes_.Publish();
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

}  // namespace tavry::sharing
