// DeviceProtection: how this device's keys are protected at rest: the status the page shows,
// unlocking and locking the device, changing the mode (every protected file sealed again under
// the new key), the mode taken at start and the away lock.
//
//   TAVRY_RETURN_IF_ERROR(svc.protection().Unlock(passphrase));
//
// Thread safety: any thread; a change of mode holds the protection's own lock throughout, which
// nothing else takes.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_PROTECTION_H_
#define TAVRY_TAVRY_HOST_IDENTITY_PROTECTION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "appshell/bindings.h"
#include "base/result.h"

namespace tavry {

class VaultService;

class DeviceProtection {
 public:
  // `host` owns the protection and outlives it.
  explicit DeviceProtection(VaultService& host) : host_(host) {}
  DeviceProtection(const DeviceProtection&) = delete;
  DeviceProtection& operator=(const DeviceProtection&) = delete;

  // {"mode", "locked", "keystore", "keystoreName" (when known), "presence", "chosen", "error"
  // (when the keystore is unreachable for another reason than there being none)}.
  appshell::Json ProtectionStatus() const;
  // Derives the key of the chosen mode, refuses one that its check value (or, without one, a
  // protected file) does not confirm, and sets it. A change of mode cut short is finished here
  // with either passphrase. Codes "protection.lost", "protection.cancelled",
  // "protection.lockout" for keystore failures.
  base::Result<void> Unlock(const std::string& passphrase);
  // With protection on: remembers and closes every vault (final writes made), forgets the key and
  // resets the start-up vault, then sends "vaults:changed" and "device:locked".
  void Lock();
  // Re-seals every protected file under the mode's new key. The new mode is recorded as pending
  // before the first file is rewritten, so that a crash at any point is finished at the next
  // unlock; a failed rewrite puts the files already rewritten back under the old key.
  base::Result<void> SetProtection(const std::string& mode, const std::string& passphrase);
  // At start: the settings' mode and salt taken, the key derived where no user is needed.
  // Whether the device stays locked.
  bool UnlockProtection();
  // Moves a device whose person holds a recovery phrase, and that never chose a mode, to the
  // keystore mode; logs failures. Sends "device:protection" when it did.
  void AdoptDefaultProtection();
  // The away lock: going to the background marks the time; coming back after 300 s or more locks
  // a device in mode "device". Whether it locked now.
  bool LockIfAwayTooLong(bool active);
  // For tests: the clock of the away lock, and a step run after each protected file rewritten.
  void SetClockForTesting(std::function<int64_t()> now_ms);
  void SetRewriteStepForTesting(std::function<void(size_t written)> step);

 private:
  friend class VaultService;  // hands DropProtection to the recovery
  // Ends this device's protection: no mode chosen, no key, no keystore item.
  void DropProtection();
  std::string IdentityDirOrNone() const;

  VaultService& host_;
  std::mutex protection_mu_;  // held for the whole of a change of mode; taken by nothing else
  std::atomic<int64_t> away_mark_{0};
  std::function<int64_t()> now_ms_;           // set before use; tests only
  std::function<void(size_t)> rewrite_step_;  // set before use; tests only
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_PROTECTION_H_
