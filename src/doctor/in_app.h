// The doctor inside the running program: the open vault's check, with the audits only a running
// vault can make (its key generation and its peers', the notes left unbased at it, the founders,
// bases and cutoffs its memberships name, the placement of notes, what the relay node holds, owed
// history cuts), and
// its repair, checked again afterwards.
//
//   auto report = doctor::CheckVault(vault);     // the vault stays open and syncing meanwhile
//   auto result = doctor::RepairVault(vault);
//
// One check or repair runs at a time per vault; a second call while one runs is refused rather
// than applying the same plan twice over.
//
// Thread safety: any thread while the vault is open; the check runs on the caller's thread, the
// node audit on a background task of the vault that the caller waits for at most `node_bound`.
#ifndef TAVRY_DOCTOR_IN_APP_H_
#define TAVRY_DOCTOR_IN_APP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "doctor/node_audit.h"
#include "doctor/repair.h"
#include "doctor/report.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/docstore/change_questions.h"

namespace tavry::doctor {

inline constexpr char kCheckRunningText[] = "a check of this vault is already running";

struct InAppOptions {
  // Unix milliseconds now; empty: the system clock.
  std::function<int64_t()> now_ms;
  // The node audit's whole time: dial, manifest and reserved records together.
  std::chrono::milliseconds node_bound = std::chrono::seconds(30);
};

// Checkpoint and refreshed records, then the store check on the vault's own stores with its
// index distrusted ("the vault is being checked") until the check ends, then, when checked, the
// audits in order: generation, devices apart, unbased notes, founders, refused membership bases,
// removed members without a cutoff, honoured rejections, placement, node, owed cuts. The store
// state is saved on every exit. Errors: kCheckRunningText while another
// check or repair of the vault runs.
base::Result<Report> CheckVault(reconcile::Coordinator& vault, const InAppOptions& options = {});

// Check, plan, apply, check again. An empty plan returns the first report's findings without a
// second check. Errors: kCheckRunningText; a report that is not checked gives its error.
base::Result<RepairResult> RepairVault(reconcile::Coordinator& vault,
                                       const InAppOptions& options = {});

// One sentence on what the node holds of the changes `held` of `note` wait on, asked on the
// vault's idle bucket link only (never dialling).
std::string AskBucketAboutHeld(reconcile::Coordinator& vault,
                               const std::vector<vsync::HeldChange>& held,
                               const vsync::NoteID& note);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_IN_APP_H_
