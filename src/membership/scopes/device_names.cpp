/*
 * Works out the ids a manifest may hold for this device, in an order that later steps rely on: box
 * key matches, its own id, then devices under its signing key. ScopeAddressees keeps that order,
 * and BoxTarget takes the first fitting name, so an earlier name wins.
 */
#include "membership/scopes/device_names.h"

#include <algorithm>

#include "notedoc/manifest/devices.h"

namespace tavry::membership {
namespace {

// Sorts only the ids being added, so earlier groups keep their place: {"c"} with {"b", "a", "c"}
// becomes {"c", "a", "b"}.
void AppendNew(std::vector<std::string>& names, std::vector<std::string> more) {
  std::sort(more.begin(), more.end());
  for (std::string& id : more) {
    if (std::find(names.begin(), names.end(), id) == names.end()) names.push_back(std::move(id));
  }
}

// Also true for an empty vector, so the length needs its own test.
bool AllZero(const std::vector<uint8_t>& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

}  // namespace

std::vector<std::string> ScopeDeviceNames(const crdt::Reader* manifest, const DeviceInScope& me) {
  std::vector<std::string> names;
  notedoc::DeviceMap devices;
  if (manifest != nullptr) devices = notedoc::Devices(*manifest);
  std::vector<std::string> by_box;
  for (const auto& [id, d] : devices) {
    // Without the first two tests, a device with no box key could match records that have none
    // either.
    if (me.box_pub.size() == 32 && !AllZero(me.box_pub) && d.box_pub == me.box_pub) {
      by_box.push_back(id);
    }
  }
  AppendNew(names, std::move(by_box));
  if (!me.id_hex.empty()) AppendNew(names, {me.id_hex});
  if (manifest != nullptr) AppendNew(names, DevicesUnderKey(*manifest, me.sign_pub));
  return names;
}

std::vector<std::string> DevicesUnderKey(const crdt::Reader& manifest,
                                         const std::vector<uint8_t>& sign_pub) {
  std::vector<std::string> ids;
  // An empty key would otherwise match records whose signing key is empty.
  if (sign_pub.empty()) return ids;
  for (const auto& [id, d] : notedoc::Devices(manifest)) {
    if (d.sign_pub == sign_pub) ids.push_back(id);
  }
  return ids;  // the map's order is the ids' order
}

std::vector<std::string> ScopeAddressees(const std::vector<std::string>& names,
                                         const std::string& member_hex) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back("d:" + n);
  out.push_back(member_hex);
  return out;
}

std::optional<std::string> BoxTarget(const crdt::Reader& manifest,
                                     const std::vector<std::string>& names) {
  const notedoc::DeviceMap devices = notedoc::Devices(manifest);
  for (const std::string& n : names) {
    auto it = devices.find(n);
    if (it != devices.end() && it->second.Active() && it->second.box_pub.empty()) return n;
  }
  return std::nullopt;
}

}  // namespace tavry::membership
