// The steps of a scope refresh that other parts of sharing, identity, names and limited copies
// own: taking up scope-key rotations, re-keying carried notes, setting aside notes nothing
// carries any more, the share notices, device boxes, founders, self names and the limited
// copy's folders and flags. The registry runs them in its fixed order; until each part stands,
// RecordingSteps stands in and records what it was asked, so that tests (and a later part) see
// what a refresh would have done.
//
//   auto steps = std::make_shared<RecordingSteps>();
//   ScopeRegistry::AttachTo(vault, {.steps = steps});
//   steps->Calls();   // {"rotations", "notices", "boxes", ...}
//
// Thread safety: the registry calls the steps from one refresh at a time, on any thread.
#ifndef TAVRY_MEMBERSHIP_SCOPES_REFRESH_STEPS_H_
#define TAVRY_MEMBERSHIP_SCOPES_REFRESH_STEPS_H_

#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/scopes/scope_set.h"

namespace tavry::membership {

class RefreshSteps {
 public:
  virtual ~RefreshSteps() = default;
  // Adds to `held` (the home left out) the generations offered to this device or person by an
  // authorised rotator; the scopes that gained one.
  virtual std::vector<vsync::ScopeID> AdoptScopeRotations(HeldKeys& held) = 0;
  // Share notices for the scopes held now and not in `before`.
  virtual void NoticeShares(const HeldGens& before) = 0;
  virtual void PublishDeviceBoxes() = 0;
  // Pins the founders of held child scopes and records those pinned here in their parents.
  virtual void PinFounders() = 0;
  virtual void PublishSelfNames() = 0;
  // In a limited copy: the granted scopes' folders, then the read-only and may-comment flags.
  virtual void GraftLimitedFolders() = 0;
  virtual void RefreshReadOnly() = 0;
  // Moves this vault's own notes carried in `scope` to fresh note keys.
  virtual base::Result<void> RekeyCarriedNotes(const vsync::ScopeID& scope) = 0;
  // Hands each carrier of this vault's notes the key of the note's current generation where an
  // earlier hand-over failed.
  virtual void HandMissingNoteKeys() = 0;
  // Sets aside the notes of other vaults that no held scope carries any more.
  virtual void SweepUnreachable() = 0;
};

// Takes up no rotation and changes nothing; records each call's name ("rotations", "notices",
// "boxes", "founders", "names", "graft", "readonly", "rekey <scope hex>", "handover", "sweep"),
// the latest kKept of them, so that an open vault's record stays small.
class RecordingSteps : public RefreshSteps {
 public:
  std::vector<vsync::ScopeID> AdoptScopeRotations(HeldKeys& held) override;
  void NoticeShares(const HeldGens& before) override;
  void PublishDeviceBoxes() override;
  void PinFounders() override;
  void PublishSelfNames() override;
  void GraftLimitedFolders() override;
  void RefreshReadOnly() override;
  base::Result<void> RekeyCarriedNotes(const vsync::ScopeID& scope) override;
  void HandMissingNoteKeys() override;
  void SweepUnreachable() override;

  static constexpr size_t kKept = 1000;
  std::vector<std::string> Calls() const;

 protected:
  void Record(std::string call);

 private:
  mutable base::Mutex mu_;
  std::vector<std::string> calls_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_REFRESH_STEPS_H_
