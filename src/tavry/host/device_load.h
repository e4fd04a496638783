// How much on-device model work the vaults' background passes may do: "light" (no models),
// "balanced" (the semantic index model) or "full" (also the re-ranker), kept in the settings
// file. Changing it restarts the passes of every open vault so the new level takes hold at once.
//
//   StoreDeviceLoad("balanced");   // true: the level in force changed
//
// Thread safety: any thread; the settings change under their one lock.
#ifndef TAVRY_TAVRY_HOST_DEVICE_LOAD_H_
#define TAVRY_TAVRY_HOST_DEVICE_LOAD_H_

#include <string>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry {

inline constexpr char kDefaultDeviceLoad[] = "full";

// What the page receives: the level in force and the default.
struct DeviceLoadPrefs {
  std::string level;
  std::string default_level = kDefaultDeviceLoad;
};
void WriteJson(base::JsonWriter& w, const DeviceLoadPrefs& p);

// The stored level; a missing or unknown text reads as "full". Read afresh at every call.
std::string CurrentDeviceLoad();

// Stores the level when the stored text differs from it, and answers whether the level in
// force changed (storing "full" over a missing or unknown text writes it but changes nothing).
// "not a device-load level: %q" for any text but "full", "balanced" or "light" exactly; nothing
// is stored then.
base::Result<bool> StoreDeviceLoad(const std::string& level);

// The process-wide leave for the vaults' picture-text passes: given once during start, before any
// vault opens, and never taken back. A runtime starts its picture-text pass only while it holds.
void AllowOcr();
bool OcrAllowed();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DEVICE_LOAD_H_
