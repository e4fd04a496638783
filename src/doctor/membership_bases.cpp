/*
 * Runs the reconcile layer's membership audits and repairs against an open vault. Each audit fills
 * a VaultReport of its own, then moves those findings onto the end of the doctor's report, keeping
 * what is already there. The founder repair reaches the vault through an adapter that turns its
 * callbacks into calls on the coordinator and the home rights.
 */
#include "doctor/membership_bases.h"

#include "identity/founder_trust.h"
#include "membership/vault/home_rights.h"
#include "reconcile/authority/membership_repairs.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;

// Borrows the vault and the rights without owning them, so both must outlive it; RepairMembership
// keeps one on the stack for a single repair.
class VaultRepairs final : public reconcile::RepairContext {
 public:
  VaultRepairs(Coordinator& vault, membership::HomeRights* rights)
      : vault_(vault), rights_(rights) {}
  std::string CloudDial() const override { return CheckDoor::CloudDial(vault_); }
  base::Result<void> BucketRoundNow() override {
    return vault_.sync().rounds().SyncAllFor(reconcile::kReasonDoctor, false);
  }
  void RefreshManifestCache() override {
    if (rights_ != nullptr) rights_->RefreshManifestCache();
  }
  void AdoptMembershipNow() override {
    if (rights_ != nullptr) rights_->AdoptMembershipNow();
  }
  std::string SalvageDirForCut(const vsync::NoteID& note) override {
    return vault_.salvage().SalvageDirForCut(note);
  }

 private:
  Coordinator& vault_;
  membership::HomeRights* rights_;
};

}  // namespace

void AuditRefusedBases(Report& r, Coordinator& vault) {
  reconcile::VaultReport found;
  // The documents examined are the manifests of the scopes the vault's key ring has joined.
  reconcile::AuditRefusedBases(found, CheckDoor::Docs(vault),
                               reconcile::ManifestIDs(CheckDoor::Ring(vault).JoinedScopes()));
  for (reconcile::Finding& f : found.findings) r.findings.push_back(std::move(f));
}

void AuditFounders(Report& r, Coordinator& vault) {
  reconcile::VaultReport found;
  identity::AuditFounders(vault, found);
  for (reconcile::Finding& f : found.findings) r.findings.push_back(std::move(f));
}

std::vector<reconcile::RepairFailure> RepairMembership(bool founder,
                                                       const std::vector<vsync::NoteID>& refused,
                                                       Coordinator& vault) {
  std::vector<reconcile::RepairFailure> failed;
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  // The pin is read through the home rights, so without them this step is skipped and adds no
  // failure.
  if (founder && rights != nullptr) {
    VaultRepairs repairs(vault, rights);
    failed = reconcile::RepairFounderMismatch(
        rights->Pins().Pinned(CheckDoor::Ring(vault).HomeScope()), repairs, CheckDoor::Docs(vault));
  }
  // Runs even when the founder repair failed, and appends: one founder failure and two here return
  // three, the founder's first.
  for (reconcile::RepairFailure& f :
       reconcile::RepairRefusedBases(CheckDoor::Docs(vault), refused)) {
    failed.push_back(std::move(f));
  }
  return failed;
}

}  // namespace tavry::doctor
