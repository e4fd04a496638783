// The doctor's repair: a completed check's repairable findings sorted into one list per remedy,
// carried out on the opened vault in a fixed order, and the vault checked again to tell what was
// mended and what is still reported.
//
//   doctor::Report r = doctor::Check(root);
//   auto result = doctor::Repair(root, r);   // the lock's error while the program has it open
//   std::string json = doctor::RepairResultJson(*result);
//
// Thread safety: Repair runs on the caller's thread; the vault's own tasks run meanwhile.
#ifndef TAVRY_DOCTOR_REPAIR_H_
#define TAVRY_DOCTOR_REPAIR_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "doctor/report.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {

using reconcile::RepairFailure;

// One list per remedy. A note enters at most one note list, for the first of its repairable
// findings in the report's order; paths are sorted in byte order, the note lists keep the
// report's order.
struct RepairPlan {
  std::vector<std::string> paths;
  std::vector<vsync::NoteID> projections, holes, recut, heavy, refetch, orphans, unread, unbased,
      unplaced, refused_bases;
  // Membership documents whose removed members carry no cutoff. A document may also be in
  // `refused_bases`: the two repairs touch different records of it.
  std::vector<vsync::NoteID> cutoffs;
  // The home membership names another founder than the pinned one; fetched again from the node.
  bool founder = false;
  // Set by no finding the check makes: membership findings are never repairable.
  bool membership = false;

  bool Empty() const;
  friend bool operator==(const RepairPlan&, const RepairPlan&) = default;
};

// The plan of `r`'s repairable findings. `has_node`: the vault syncs with a node, without which a
// copy let go of could never come back, so no refetch (of a note or the membership) is planned.
RepairPlan PlanRepairs(const Report& r, bool has_node);

// Carries the plan out on the open vault in the fixed order (bases read again, the founder, the
// refused bases, paths, holes, recut, heavy, refetch, orphans, starting points, placement,
// cutoffs, projections); a failed step does not stop the later ones. Every step's failures, in step
// order.
std::vector<RepairFailure> ApplyPlan(const RepairPlan& plan, reconcile::Coordinator& vault);

struct RepairResult {
  std::vector<std::string> attempted;  // the plan's paths
  std::vector<std::string> repaired;   // the attempted paths the check after names no more
  std::vector<RepairFailure> failed;
  std::vector<Finding> remaining;  // the check's after the repair, or the report's unplanned
};
// {"attempted", "repaired", "failed", "remaining"}, each null when empty.
void WriteJson(base::JsonWriter& w, const RepairResult& r);
std::string RepairResultJson(const RepairResult& r);

// Fills `result` from the check after its repair: `repaired` the attempted paths no finding of
// `after` names (findings without a path never count), `remaining` its findings.
void TakeSecondCheck(RepairResult& result, const Report& after);

// Repairs the vault at `root` from the completed check `r`. It acts only on the findings that a
// check made once it holds the vault also names (same kind, note and path), so a report taken
// while the program still had the vault open changes nothing it no longer names. Errors: "repair
// needs a completed check"; the lock's own error while another process has the vault;
// "opening the vault: %w"; "closing the vault: %w" (no result then).
base::Result<RepairResult> Repair(const std::string& root, const Report& r);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_REPAIR_H_
