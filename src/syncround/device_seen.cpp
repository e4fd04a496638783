/*
 * Keeps a map from device id to last-seen time in memory and mirrors it to a JSON file in the
 * vault's hidden folder. Construction fills the map from that file; after that, each accepted
 * sighting updates the map under the lock and writes a full copy of it out. Reading is lenient: an
 * unusable entry is dropped on its own, and an unusable document gives an empty map.
 */
#include "syncround/device_seen.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/json_writer.h"

namespace tavry::syncround {
namespace {

std::string FilePath(const std::string& hidden_dir) { return hidden_dir + "/deviceseen.json"; }

}  // namespace

bool KeyringLists(const vsync::Keyring& ring, const vsync::DeviceID& device) {
  for (const vsync::DeviceWrap& d : ring.File().devices) {
    if (d.device_id == device) return true;
  }
  return false;
}

std::map<vsync::DeviceID, int64_t> ParseDeviceSeen(std::string_view text) {
  std::map<vsync::DeviceID, int64_t> out;
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so ends at the check below.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("seen") || !doc["seen"].is_object()) return out;
  for (const auto& [key, at] : doc["seen"].items()) {
    std::optional<std::vector<uint8_t>> id = base::FromHex(key);
    // The copy below has no bound of its own, so the length must match first: the key "ab" decodes
    // to one byte and is skipped, as is an entry whose time is 1.5.
    if (!id || id->size() != 16 || !at.is_number_integer()) continue;
    vsync::DeviceID device{};
    std::copy(id->begin(), id->end(), device.begin());
    out[device] = at.get<int64_t>();
  }
  return out;
}

std::map<vsync::DeviceID, int64_t> LoadDeviceSeen(const std::string& hidden_dir) {
  std::ifstream in(FilePath(hidden_dir), std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return ParseDeviceSeen(text.str());
}

std::string DeviceSeenJson(const std::map<vsync::DeviceID, int64_t>& seen) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Key("seen").BeginObject();
  for (const auto& [device, at] : seen) w.Field(base::Hex(device), at);
  w.EndObject().EndObject();
  // Integers and hex keys only: the writer cannot fail.
  base::Result<std::string> text = w.Finish();
  return text.ok() ? *std::move(text) : std::string();
}

base::Result<void> PersistDeviceSeen(const std::string& hidden_dir,
                                     const std::map<vsync::DeviceID, int64_t>& seen) {
  return atomicfile::WriteFile(FilePath(hidden_dir), DeviceSeenJson(seen), 0600);
}

// The load reads the member, not the parameter, which has been moved from by then; this relies on
// `hidden_dir_` being declared before `seen_`.
DeviceSightings::DeviceSightings(std::string hidden_dir)
    : hidden_dir_(std::move(hidden_dir)), seen_(LoadDeviceSeen(hidden_dir_)) {}

void DeviceSightings::Record(const vsync::DeviceID& device, const vsync::Keyring& ring,
                             int64_t now_ms) {
  if (!KeyringLists(ring, device)) return;
  std::map<vsync::DeviceID, int64_t> snapshot;
  {
    base::MutexLock guard(mu_);
    seen_[device] = now_ms;
    // The copy lets the file be written without holding up other callers of Record and All.
    snapshot = seen_;
  }
  (void)PersistDeviceSeen(hidden_dir_, snapshot);
}

std::map<vsync::DeviceID, int64_t> DeviceSightings::All() const {
  base::MutexLock guard(mu_);
  return seen_;
}

}  // namespace tavry::syncround
