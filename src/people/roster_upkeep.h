// Keeps the vault roster whole after every membership change: the home rights' membership hook
// asks for a roster pass, passes run one at a time, and every ask made while one runs folds into
// a single pass after it, so a burst of changes costs two passes rather than one each.
//
//   options.attach = [](Coordinator& vault, VaultSeams&) { RosterUpkeep::AttachTo(vault); };
//
// Thread safety: Ask may be called from any thread while the vault is open.
#ifndef TAVRY_PEOPLE_ROSTER_UPKEEP_H_
#define TAVRY_PEOPLE_ROSTER_UPKEEP_H_

#include <atomic>

#include "base/folded_runs.h"
#include "reconcile/coordinator/vault_part.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

class RosterUpkeep final : public reconcile::VaultPart {
 public:
  // Only inside OpenOptions::attach, after the home rights; replaces their membership hook.
  static RosterUpkeep& AttachTo(reconcile::Coordinator& vault);
  explicit RosterUpkeep(reconcile::Coordinator& vault);
  void Stop() override { stopped_ = true; }
  void Ask() { runs_.Ask(); }

 private:
  reconcile::Coordinator& vault_;
  std::atomic<bool> stopped_{false};
  base::FoldedRuns runs_;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_ROSTER_UPKEEP_H_
