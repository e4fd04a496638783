// The signer of every change this vault commits: the attribution and signature of whoever signs
// for this device (the membership's identity once it is attached, else the device file's own key
// as a user of the device's id), completed by the provenance the registry answers for the
// change's note.
//
//   ChangeSigner signer(device_own, provs);
//   signer.SignAs(seams.signer.get());   // while the vault opens, before any of its tasks runs
//
// Thread safety: may be used from any thread; the registry and every signer it was given must
// outlive it.
#ifndef TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_
#define TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_

#include <atomic>
#include <memory>

#include "reconcile/coordinator/provenances.h"
#include "vsync/changes/change_authority.h"

namespace tavry::reconcile {

class ChangeSigner final : public vsync::Signer {
 public:
  // REQUIRES: `device_own` is not null.
  ChangeSigner(std::shared_ptr<const vsync::Signer> device_own, const Provenances& provs)
      : device_own_(std::move(device_own)), signs_(device_own_.get()), provs_(provs) {}
  // Signs through `identity` from now on; null keeps the signer it had.
  void SignAs(const vsync::Signer* identity) {
    if (identity != nullptr) signs_.store(identity);
  }
  // The device file's own signer, the stand-in until an identity signs.
  const std::shared_ptr<const vsync::Signer>& DeviceOwn() const { return device_own_; }
  // The user this device's changes of `note` are signed as; nothing when it cannot sign them.
  std::optional<vsync::UserID16> UserFor(const vsync::NoteID& note) const;

  std::optional<vsync::Attribution> AttributionFor(const vsync::NoteID& note) const override;
  vsync::Signature Sign(base::ByteSpan message, const vsync::NoteID& note) const override;

 private:
  const std::shared_ptr<const vsync::Signer> device_own_;
  std::atomic<const vsync::Signer*> signs_;
  const Provenances& provs_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_
