/*
 * Reads and stores the device-load level, and restarts indexing in the vaults that have a
 * coordinator. Storing does not apply the level; ApplyDeviceLoad is a separate call.
 */
#include "tavry/device_load.h"

#include <thread>

#include "base/quote.h"
#include "tavry/app_config.h"
#include "tavry/vault_runtime.h"
#include "tavry/vault_service.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const DeviceLoadPrefs& p) {
  w.BeginObject().Field("level", p.level).Field("default", p.default_level).EndObject();
}

std::string CurrentDeviceLoad() { return LoadAppConfig().DeviceLoad(); }

base::Result<bool> StoreDeviceLoad(const std::string& level) {
  if (level != "full" && level != "light" && level != "balanced") {
    return base::Error::New("not a device-load level: " + base::Quote(level));
  }
  bool changed = false;
  UpdateAppConfig([&](AppConfig& c) {
    // The answer compares effective levels, the write compares the stored one. With nothing stored
    // the level is "full", so choosing "full" is written yet answers false.
    changed = c.DeviceLoad() != level;
    if (c.device_load == level) return false;
    c.device_load = level;
    return true;
  });
  return changed;
}

void VaultService::ApplyDeviceLoad() {
  for (const RuntimePtr& rt : AllRuntimes()) {
    if (rt->Coordinator() == nullptr) continue;
    // Restarting waits for the running pass to stop; the caller does not.
    bg_.Go([rt] { rt->StartIndexing(); });
  }
}

}  // namespace tavry
