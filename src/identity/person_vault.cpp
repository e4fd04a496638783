/*
 * Ties one open vault to the person's identity folder and keeps it among the person's open vaults
 * from attach until stop. The constructor fills in the folder and the device together or not at
 * all, and the folder then decides whether the vault is listed. Later, a reloaded identity or a
 * changed person set is passed on from here to the vault's other parts and to the person's hooks.
 */
#include "identity/person_vault.h"

#include "base/log.h"
#include "identity/one_person.h"
#include "identity/person_file.h"
#include "identity/person_in_vault.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"

namespace tavry::identity {

PersonVault::PersonVault(reconcile::Coordinator& vault,
                         std::shared_ptr<reconcile::PersonContext> person)
    : vault_(vault), person_(std::move(person)) {
  if (!person_) return;
  auto dir = person_->IdentityDir();
  if (!dir.ok() || dir->empty()) return;
  auto device = LoadOrInitPersonDevice(*dir);
  if (!device.ok()) {
    base::Logf("[person] this device's own key could not be read: {}", device.error().Text());
    return;
  }
  // Set only after both reads succeeded, so a non-empty dir_ implies that device_ holds a value;
  // AttachTo relies on this and tests dir_ alone.
  dir_ = std::move(*dir);
  device_ = std::move(*device);
}

PersonVault& PersonVault::AttachTo(reconcile::Coordinator& vault,
                                   std::shared_ptr<reconcile::PersonContext> person) {
  auto part = std::make_unique<PersonVault>(vault, std::move(person));
  PersonVault& attached = vault.Attach(std::move(part));
  if (!attached.dir_.empty()) {
    // Listed after Attach, so that whoever walks the open coordinators can already find this part
    // through Of.
    attached.person_->AddOpen(&vault);
    attached.listed_ = true;
  }
  return attached;
}

PersonVault* PersonVault::Of(reconcile::Coordinator& vault) { return vault.Find<PersonVault>(); }

void PersonVault::Stop() {
  // The flag makes a second Stop do nothing, and keeps a vault without a person from dereferencing
  // a null person_.
  if (listed_) person_->RemoveOpen(&vault_);
  listed_ = false;
}

void PersonVault::ReloadIdentity() {
  PersonInVault* self = PersonInVault::Of(vault_);
  if (!self) return;
  auto reloaded = self->Reload();
  if (!reloaded.ok()) {
    // Having no device to reload is an expected outcome and stays out of the log; either way the
    // steps below are skipped, since no identity was added.
    if (!base::Is(reloaded.error(), ErrNoDeviceToReload)) {
      base::Logf("[identity] re-reading this device's identity after pairing: {}",
                 reloaded.error().Text());
    }
    return;
  }
  // Changes held for want of an author's rights may land under the identities just added.
  reconcile::ScopeStore::Of(vault_).ingest().AuthorityMoved();
  if (auto* rights = membership::HomeRights::Of(vault_)) rights->AdoptMembershipNow();
  PublishMerges(vault_);
}

std::vector<PersonVault*> PersonVault::OpenIn(reconcile::PersonContext& person,
                                              const std::string& dir) {
  std::vector<PersonVault*> vaults;
  for (reconcile::Coordinator* c : person.OpenCoordinators()) {
    PersonVault* pv = Of(*c);
    // A plain string comparison, so callers must pass the folder in the same spelling IdentityDir
    // gives.
    if (pv && pv->dir() == dir) vaults.push_back(pv);
  }
  return vaults;
}

void PersonVault::TakeUpSet(const vsync::PersonSet& set) {
  const reconcile::PersonHooks& hooks = person_->hooks();
  if (hooks.adopt_set_devices) hooks.adopt_set_devices(vault_, set);
  if (hooks.answer_person_revocations) {
    // The set is copied into the task, because the caller's reference may be gone by the time it
    // runs.
    vault_.Background([this, set] { person_->hooks().answer_person_revocations(vault_, set); });
  }
}

}  // namespace tavry::identity
