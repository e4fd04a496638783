/*
 * Adapts the manifest's device records to a plain map of id to protection mode, and hands a mode
 * change on to the manifest, whose result is returned unchanged.
 */
#include "reconcile/coordinator/device_roster.h"

#include "notedoc/manifest/devices.h"

namespace tavry::reconcile {

std::map<std::string, std::string> DeviceProtections(const crdt::Reader& doc) {
  std::map<std::string, std::string> out;
  for (auto& [id, device] : notedoc::Devices(doc)) out.emplace(id, std::move(device.protection));
  return out;
}

base::Result<bool> SetDeviceProtection(crdt::Doc& doc, std::string_view device_hex,
                                       std::string_view mode) {
  return notedoc::SetDeviceProtection(doc, std::string(device_hex), std::string(mode));
}

}  // namespace tavry::reconcile
