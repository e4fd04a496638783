// The store's verifier of arriving changes: the verifier the vault's seams hold (the
// membership's once it is attached) answers first. The keys the vault itself was told of (its
// own device's, and those published for paired devices) speak only for a device that verifier
// has no record of yet, as a newcomer's first entries need, and for this device's own changes;
// never for a device the membership revoked or left out of the keyring, whatever key was
// published for it beside. The store is made before the seams are filled, so it is given this
// one door for good.
//
//   SeamVerifier verifier(&device_keys);
//   verifier.Use(seams.verifier.get(), own_device);   // while the vault opens, before any task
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
  // `own_device` is this device, whose own key stands for its own changes.
  void Use(const vsync::Verifier* verifier, const vsync::DeviceID& own_device) {
    if (verifier == nullptr || verifier == own_) return;
    own_device_ = own_device;
    first_.store(verifier);
  }

  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override {
    const vsync::Verifier* first = first_.load();
    if (auto key = first->SigningKey(device)) return key;
    if (!OwnKeysSpeak(*first, device)) return std::nullopt;
    return own_->SigningKey(device);
  }
  bool Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const override {
    const vsync::Verifier* first = first_.load();
    if (first->SigningKey(device)) return first->Vouches(device, user);
    return OwnKeysSpeak(*first, device) && own_->Vouches(device, user);
  }
  std::optional<vsync::PubKey> RecordedKey(const vsync::DeviceID& device) const override {
    const vsync::Verifier* first = first_.load();
    if (auto key = first->RecordedKey(device)) return key;
    if (!OwnKeysSpeak(*first, device)) return std::nullopt;
    return own_->RecordedKey(device);
  }
  bool Knows(const vsync::DeviceID& device) const override {
    return first_.load()->Knows(device) || own_->Knows(device);
  }
  uint64_t Epoch() const override {
    const vsync::Verifier* first = first_.load();
    return first == own_ ? own_->Epoch() : first->Epoch() + own_->Epoch();
  }

 private:
  // Whether the vault's own keys may answer for `device`, which `first` gives no key for.
  bool OwnKeysSpeak(const vsync::Verifier& first, const vsync::DeviceID& device) const {
    return &first == own_ || !first.Knows(device) || device == own_device_;
  }

  const vsync::Verifier* const own_;
  std::atomic<const vsync::Verifier*> first_;
  vsync::DeviceID own_device_{};  // written before first_ moves, read only after
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SEAM_VERIFIER_H_
