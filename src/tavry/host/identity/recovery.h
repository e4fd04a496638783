// Recovery: the person's recovery phrases as the page sees them: their status and which devices
// hold each, making, retiring and checking a phrase, recovering the person onto an empty device,
// and recovering a device whose passphrase was forgotten. Changes of the person's records send
// "person:changed" to every window.
//
//   auto phrase = svc.recovery().CreateRecoveryPhrase(/*replace=*/false);
//
// Thread safety: any thread; the person's records serialise their own changes.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_H_
#define TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_H_

#include <functional>
#include <string>
#include <utility>

#include "appshell/bindings.h"
#include "base/result.h"
#include "tavry/host/identity/person_records.h"

namespace tavry {

class VaultService;

class Recovery {
 public:
  // `host` owns the recovery and outlives it; `drop_protection` ends this device's protection
  // (no mode chosen, no key, no keystore item) once a forgotten passphrase's person is fetched.
  Recovery(VaultService& host, std::function<void()> drop_protection)
      : host_(host), drop_protection_(std::move(drop_protection)) {}
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  appshell::Json RecoveryStatus();
  appshell::Json RecoveryCoverage();
  // Sends "person:changed", then moves a device that never chose a protection mode to the
  // keystore mode on a counted task.
  base::Result<std::string> CreateRecoveryPhrase(bool replace);
  base::Result<void> RetireRecoveryPhrase(const std::string& id);
  base::Result<appshell::Json> CheckRecoveryPhrase(const std::string& phrase,
                                                   const std::string& node);
  // {"vaults", "lostDevices"}; a device holding a person is refused ("recovery.occupied").
  base::Result<appshell::Json> RecoverWithPhrase(const std::string& phrase,
                                                 const std::string& node);
  // For a locked device whose passphrase is lost: its protection is dropped once the person was
  // fetched, and the recent vaults whose keys stay locked are put back from the recovered set.
  // {"reattached", "notReattached", "lostDevices"}.
  base::Result<appshell::Json> RecoverForgottenPassphrase(const std::string& phrase,
                                                          const std::string& node);

 private:
  // The person's devices other than this one that were never revoked, as {"id", "name"}.
  appshell::Json LostDevices(const PersonRecords& set);

  VaultService& host_;
  std::function<void()> drop_protection_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_RECOVERY_H_
