// The devices of a vault's home membership document as the protection policy reads and writes
// them: "devices" maps a device id (32 lower-case hex digits) to an entry whose "protection" is
// how that device keeps its keys at rest. Read and written through the manifest's device records
// (notedoc/manifest/devices.h), concurrent copies folded.
//
//   auto modes = DeviceProtections(doc);                      // id -> "passphrase", ...
//   SetDeviceProtection(doc, id_hex, "passphrase");           // "scope.membership"
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_RECONCILE_COORDINATOR_DEVICE_ROSTER_H_
#define TAVRY_RECONCILE_COORDINATOR_DEVICE_ROSTER_H_

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"

namespace tavry::reconcile {

// Every device entry with its recorded mode ("" when it records none). Copies made by concurrent
// creations are folded, the winning copy's mode first.
std::map<std::string, std::string> DeviceProtections(const crdt::Reader& doc);

// Puts `mode` under the device's entry when it has one whose mode differs, and commits it with
// the message "scope.membership". Whether it changed; a device without an entry changes nothing.
base::Result<bool> SetDeviceProtection(crdt::Doc& doc, std::string_view device_hex,
                                       std::string_view mode);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_DEVICE_ROSTER_H_
