/*
 * Answers each refresh step by noting its name in a bounded list and doing nothing else; Calls
 * hands out a copy taken under the same lock.
 */
#include "membership/scopes/refresh_steps.h"

#include "membership/scopes/scope_ids.h"

namespace tavry::membership {

// The held keys stay untouched, and the empty answer says that no scope gained a generation.
std::vector<vsync::ScopeID> RecordingSteps::AdoptScopeRotations(HeldKeys&) {
  Record("rotations");
  return {};
}
void RecordingSteps::NoticeShares(const HeldGens&) { Record("notices"); }
void RecordingSteps::PublishDeviceBoxes() { Record("boxes"); }
void RecordingSteps::PinFounders() { Record("founders"); }
void RecordingSteps::PublishSelfNames() { Record("names"); }
void RecordingSteps::GraftLimitedFolders() { Record("graft"); }
void RecordingSteps::RefreshReadOnly() { Record("readonly"); }
base::Result<void> RecordingSteps::RekeyCarriedNotes(const vsync::ScopeID& scope) {
  Record("rekey " + HexScope(scope));
  return {};
}
void RecordingSteps::HandMissingNoteKeys() { Record("handover"); }
void RecordingSteps::SweepUnreachable() { Record("sweep"); }

std::vector<std::string> RecordingSteps::Calls() const {
  base::MutexLock lock(mu_);
  return calls_;
}

void RecordingSteps::Record(std::string call) {
  base::MutexLock lock(mu_);
  // The oldest entry makes room first, so the 1001st call drops the first and the list stays at
  // 1000.
  if (calls_.size() >= kKept) calls_.erase(calls_.begin());
  calls_.push_back(std::move(call));
}

}  // namespace tavry::membership
