// Members removed without a recorded cutoff: every device refuses all they ever wrote, the
// history merged before they left included. The vault check finds them in the home membership
// and in every held shared folder's; the repair records a cutoff late, at the history this device
// holds after a sync, signed by this person where they may remove the member.
//
//   AuditCutoffs(report, store, ring, member_in);
//   auto failed = RepairCutoffs(vault, {vsync::kHomeManifestID});
//
// Thread safety: on the doctor's task while the vault is open; the audit is as safe as the store.
#ifndef TAVRY_DOCTOR_CUTOFFS_H_
#define TAVRY_DOCTOR_CUTOFFS_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "doctor/audits.h"
#include "doctor/report.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::doctor {

inline constexpr char kRemovedWithoutCutoff[] = "removed-without-cutoff";

// The members `doc` lists as removed, by a removal that verifies, with no cutoff recorded;
// ascending.
std::vector<std::string> RemovedWithoutCutoff(const crdt::Reader& doc);

// Whether `signer` may record `removed`'s cutoff: an active member whose role admits others and
// ranks at least as high as the removed member's (an unknown role ranks 0).
bool MayCutOff(const crdt::Reader& doc, const std::string& signer, const std::string& removed);

// One "removed-without-cutoff" finding per membership document (the home one first, then each
// held shared folder's) listing such members; repairable when this person (`member_in`) may cut
// off every one of them. A document that does not load gives none.
void AuditCutoffs(Report& r, vsync::DocStore& store, const vsync::Keyring& ring,
                  const MemberIn& member_in);

// Records late cutoffs in each membership document of `docs` that is the home one or a held
// shared folder's; others are passed over. Failures "no cutoff could be recorded: %v", in order.
std::vector<reconcile::RepairFailure> RepairCutoffs(reconcile::Coordinator& vault,
                                                    const std::vector<vsync::NoteID>& docs);

// One cutoff at the heads this device holds after a round with the node (when the vault has one)
// of every stored note (the home scope) or every live note of the folder (a shared scope),
// recorded for each member of RemovedWithoutCutoff this person may cut off. Errors: "cannot take
// a shared cutoff: %w" when the round fails or the scope's bucket does not answer after it; "only
// an owner or an admin of this vault can rotate its key; ask one to remove the device or the
// member" without a signing key; "no removed member here is without a cutoff"; the edit's and the
// store's.
base::Result<void> RecordLateCutoffs(reconcile::Coordinator& vault, const vsync::ScopeID& scope);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_CUTOFFS_H_
