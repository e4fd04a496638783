// The doctor's audit and repairs of the vault's membership documents: stored bases that name
// another founder, and a home membership naming another founder than the pinned one, fetched
// again from the node (reconcile/authority/membership_repairs.h over the open vault).
//
//   AuditRefusedBases(report, vault);
//   AuditFounders(report, vault);
//   auto failed = RepairMembership(plan, vault);
//
// Thread safety: on the doctor's task while the vault is open.
#ifndef TAVRY_DOCTOR_MEMBERSHIP_BASES_H_
#define TAVRY_DOCTOR_MEMBERSHIP_BASES_H_

#include <vector>

#include "doctor/report.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_check.h"
#include "vsync/ids/ids.h"

namespace tavry::doctor {

// One "refused-base" finding per membership document of the vault with refused stored bases.
void AuditRefusedBases(Report& r, reconcile::Coordinator& vault);
// One "founder-mismatch" finding per founder claim of a pinned scope's membership that is not its
// pin (identity/founder_trust.h); the home's is repairable on a vault with a node.
void AuditFounders(Report& r, reconcile::Coordinator& vault);

// The founder repair when `founder` (the home membership names another founder), then the
// refused bases of `refused` set aside. Every failure, in that order.
std::vector<reconcile::RepairFailure> RepairMembership(bool founder,
                                                       const std::vector<vsync::NoteID>& refused,
                                                       reconcile::Coordinator& vault);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_MEMBERSHIP_BASES_H_
