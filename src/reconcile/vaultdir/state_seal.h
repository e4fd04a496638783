// The vault's local state files sealed to this device: a StateSeal over a vault folder's ".tavry"
// directory opens the device key file only when a sealed state file is first read or written, so
// it can be made before the folder holds keys and starts sealing once they exist.
//
//   auto seal = std::make_shared<StateSeal>(root + "/.tavry");
//   seal->Write(root + "/.tavry/state/index.json", "state/index.json", json, 0600);
//
// While the device's private keys are locked at rest (device.json yields a public key and a zero
// private key) every use reads device.json again until the private key is available; such a
// sealer seals but cannot open. With device.json missing or unreadable it reads and writes plain
// files, and refuses to read a sealed one.
//
// Thread safety: any number of threads may share one StateSeal; device-file reads are serialised
// under its mutex, the sealing itself runs outside it.
#ifndef TAVRY_RECONCILE_VAULTDIR_STATE_SEAL_H_
#define TAVRY_RECONCILE_VAULTDIR_STATE_SEAL_H_

#include <string>

#include "base/mutex.h"
#include "localsettings/localsettings.h"
#include "statefile/statefile.h"

namespace tavry::reconcile {

class StateSeal : public localsettings::Sealer {
 public:
  explicit StateSeal(std::string hidden_dir) : cfg_(std::move(hidden_dir)) {}

  base::Result<std::string> Read(const std::string& path, std::string_view label) override;
  base::Result<void> Write(const std::string& path, std::string_view label, std::string_view bytes,
                           mode_t mode) override;
  base::Result<void> Reseal(const std::string& path, std::string_view label, mode_t mode) override;

  // The sealer in force now (a plain one when the device file gives none).
  statefile::Sealer Current();

 private:
  const std::string cfg_;
  base::Mutex mu_;
  statefile::Sealer cached_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VAULTDIR_STATE_SEAL_H_
