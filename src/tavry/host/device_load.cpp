/*
 * Keeps the device-load level in the app settings, and the leave for picture-text passes in a
 * process-wide flag.
 */
#include "tavry/host/device_load.h"

#include <atomic>
#include <thread>

#include "base/quote.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {
namespace {

std::atomic<bool> ocr_allowed{false};

}  // namespace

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
    // Must run before the assignment below, as it compares the level in force, not the stored
    // text. With "turbo" stored, which reads as "full", storing "full" is written yet leaves this
    // false.
    changed = c.DeviceLoad() != level;
    if (c.device_load == level) return false;
    c.device_load = level;
    return true;
  });
  return changed;
}

void AllowOcr() { ocr_allowed.store(true); }

bool OcrAllowed() { return ocr_allowed.load(); }

}  // namespace tavry
