// The membership cache and the store's verifier of arriving changes, answering from the device
// keys the membership documents vouch for (device_keys.h); beside them the home document's heads
// that every change this device signs names. A refresh swaps in a whole new table at once.
//
//   MembershipVerifier verifier;
//   verifier.Replace(BuildDeviceKeys(home, table, scopes));
//   store.SetVerifier(&verifier);
//
// A revoked device's key, and a home device's the vault's keyring does not list, verify nothing:
// their changes are held, as are those of a device no membership vouches for, until it is
// published (active and listed). Lookup still gives such a device's record.
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_MEMBERSHIP_MEMBERSHIP_VERIFIER_H_
#define TAVRY_MEMBERSHIP_MEMBERSHIP_VERIFIER_H_

#include <atomic>
#include <memory>

#include "base/mutex.h"
#include "membership/device_keys.h"
#include "vsync/changes/change_authority.h"

namespace tavry::membership {

class MembershipVerifier final : public vsync::Verifier {
 public:
  // `heads`: the home membership document's, empty when they could not be read.
  void Replace(DeviceKeyTable table, vsync::Heads heads = {});
  // The home document's heads as the last refresh read them.
  vsync::Heads ManifestHeads() const;

  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override;
  std::optional<vsync::PubKey> RecordedKey(const vsync::DeviceID& device) const override;
  // Whether the membership gives `device` to `user`; no for a device it does not know.
  bool Vouches(const vsync::DeviceID& device, const vsync::UserID16& user) const override;
  // Yes for every device the membership has a record of, revoked and unlisted ones too.
  bool Knows(const vsync::DeviceID& device) const override;
  uint64_t Epoch() const override { return epoch_.load(); }
  // The device's key, user, revocation and listing; nothing for a device no membership vouches
  // for.
  std::optional<DeviceKey> Lookup(const vsync::DeviceID& device) const;

 private:
  std::shared_ptr<const DeviceKeyTable> Table() const;

  mutable base::Mutex mu_;
  std::shared_ptr<const DeviceKeyTable> table_ ABSL_GUARDED_BY(mu_) =
      std::make_shared<const DeviceKeyTable>();
  vsync::Heads heads_ ABSL_GUARDED_BY(mu_);
  std::atomic<uint64_t> epoch_{0};
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_MEMBERSHIP_VERIFIER_H_
