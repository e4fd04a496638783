// The steps of the scope refresh that sharing owns, for the registry to run in its order:
// taking up the scope-key rotations offered to this device ("rotations") and moving this vault's
// own notes off a rotated scope's old key ("rekey"), the share notices of scopes newly held
// ("notices", share_notices.h; none at the first refresh after opening, which only lists what is
// held), publishing this device's box keys ("boxes"), pinning the founders of held child scopes
// from their trusted parents and writing those pinned here into parents that lack them
// ("founders", child_founders.h), this person's name in the held scopes that lack it ("names"),
// a limited copy's shared folders ("graft") and read-only state ("readonly"), handing carriers
// the note keys an earlier hand-over failed to give them ("handover") and setting aside the notes
// nothing held carries any more ("sweep", note_sweep.h); the others still stand in as
// RecordingSteps.
//
//   auto steps = std::make_shared<SharingSteps>(vault);
//   ScopeRegistry::AttachTo(vault, seams, {.identity = id, .steps = steps});
//
// Thread safety: the registry calls the steps from one refresh at a time, on any thread.
#ifndef TAVRY_SHARING_SHARING_STEPS_H_
#define TAVRY_SHARING_SHARING_STEPS_H_

#include "membership/scopes/refresh_steps.h"
#include "sharing/device_boxes.h"

namespace tavry::sharing {

class SharingSteps final : public membership::RecordingSteps {
 public:
  // REQUIRES: `vault` has the person attached before the first refresh, and outlives the steps.
  explicit SharingSteps(reconcile::Coordinator& vault) : vault_(vault), boxes_(vault) {}

  // Raises the share notices (share_notices.h) through the vault's notifier, on a background
  // task of the vault; none at the first refresh of an opening. Records "notices".
  void NoticeShares(const membership::HeldGens& before) override;
  // Publishes, and records "boxes" as the stand-ins record their calls.
  void PublishDeviceBoxes() override;
  // Pins the founders of held child scopes from their parents, then records those pinned here
  // in parents that name none (child_founders.h); records "founders".
  void PinFounders() override;
  // Publishes this person's vault name (scope_naming.h); records "names".
  void PublishSelfNames() override;
  // In a limited copy (limited_copy.h); each records its word.
  void GraftLimitedFolders() override;
  void RefreshReadOnly() override;
  // Hands the missing note keys once the shared scopes are attached; records "handover".
  void HandMissingNoteKeys() override;
  // Takes up the rotations offered here (rotation_takeup.h); records "rotations".
  std::vector<vsync::ScopeID> AdoptScopeRotations(membership::HeldKeys& held) override;
  // Moves this vault's notes in `scope` to fresh note keys; records "rekey <scope hex>".
  base::Result<void> RekeyCarriedNotes(const vsync::ScopeID& scope) override;
  // Sweeps (note_sweep.h); records "sweep".
  void SweepUnreachable() override;

 private:
  reconcile::Coordinator& vault_;
  const DeviceBoxes boxes_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARING_STEPS_H_
