// The store's verifier of arriving changes: the verifier the vault's seams hold (the
// membership's once it is attached) answers first; a device it names no key for is checked
// against the keys the vault itself was told of (its own device's, and those the identity code
// publishes for paired devices). The store is made before the seams are filled, so it is given
// this one door for good.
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
  explicit SeamVerifier(const vsync::Verifier* own) : own_(own), first_(own) {}
  // Asks `verifier` first from now on; null, or the vault's own keys, leave them alone.
  void Use(const vsync::Verifier* verifier) {
    if (verifier != nullptr && verifier != own_) first_.store(verifier);
  }

  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override {
    if (auto key = first_.load()->SigningKey(device)) return key;
    return own_->SigningKey(device);
  }
  bool Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const override {
    const vsync::Verifier* first = first_.load();
    return first->SigningKey(device) ? first->Vouches(device, user) : own_->Vouches(device, user);
  }
  uint64_t Epoch() const override {
    const vsync::Verifier* first = first_.load();
    return first == own_ ? own_->Epoch() : first->Epoch() + own_->Epoch();
  }

 private:
  const vsync::Verifier* const own_;
  std::atomic<const vsync::Verifier*> first_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SEAM_VERIFIER_H_
