/*
 * Each read, write and reseal goes to the sealer that Current() returns by value at that moment,
 * so the mutex is free again before any state file is touched.
 */
#include "reconcile/vaultdir/state_seal.h"

#include "base/crypto.h"
#include "base/mutex.h"
#include "reconcile/vaultdir/key_files.h"

namespace tavry::reconcile {

statefile::Sealer StateSeal::Current() {
  base::MutexLock guard(mu_);
  if (cached_.CanOpen()) return cached_;
  auto device = ReadDeviceFile(cfg_);
  if (!device.ok()) return cached_;
  statefile::Sealer made = statefile::Sealer::New(device->pub, device->priv);
  // A sealer that seals but cannot open is kept too, yet the first check passes only one that can
  // open, so the next call reads the device file again.
  if (made.Sealing()) cached_ = made;
  return cached_;
}

base::Result<std::string> StateSeal::Read(const std::string& path, std::string_view label) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, Current().Read(path, label));
  return std::string(bytes.begin(), bytes.end());
}

base::Result<void> StateSeal::Write(const std::string& path, std::string_view label,
                                    std::string_view bytes, mode_t mode) {
  return Current().Write(path, label, base::Bytes(bytes), mode);
}

base::Result<void> StateSeal::Reseal(const std::string& path, std::string_view label, mode_t mode) {
  return Current().Reseal(path, label, mode);
}

}  // namespace tavry::reconcile
