// The store's verifier of arriving changes, answering through whichever verifier the vault's
// seams hold: the membership's once it is attached, else the device keys the vault keeps itself.
// The store is made before the seams are filled, so it is given this one door for good.
//
//   SeamVerifier verifier(&device_keys);
//   verifier.Use(seams.verifier.get());   // while the vault opens, before any of its tasks runs
//
// Thread safety: may be used from any thread; every verifier it was given must outlive it.
#ifndef TAVRY_RECONCILE_COORDINATOR_SEAM_VERIFIER_H_
#define TAVRY_RECONCILE_COORDINATOR_SEAM_VERIFIER_H_

#include <atomic>

#include "vsync/changes/change_authority.h"

namespace tavry::reconcile {

class SeamVerifier final : public vsync::Verifier {
 public:
  // REQUIRES: `own` is not null.
  explicit SeamVerifier(const vsync::Verifier* own) : target_(own) {}
  // Answers through `verifier` from now on; null keeps the one it had.
  void Use(const vsync::Verifier* verifier) {
    if (verifier != nullptr) target_.store(verifier);
  }

  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override {
    return target_.load()->SigningKey(device);
  }
  bool Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const override {
    return target_.load()->Vouches(device, user);
  }
  uint64_t Epoch() const override { return target_.load()->Epoch(); }

 private:
  std::atomic<const vsync::Verifier*> target_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SEAM_VERIFIER_H_
