// Under which device ids a scope's membership document may know this device, to which
// addressees key wraps for this device or person are written, and which recorded device still
// has to publish its box key for the scope.
//
//   std::vector<std::string> names = ScopeDeviceNames(doc, me);
//   std::vector<std::string> to = ScopeAddressees(names, member_hex);   // "d:<id>"..., member
//   std::optional<std::string> box_for = BoxTarget(*doc, names);        // publish under it
//
// Thread safety: pure functions over a document the caller holds.
#ifndef TAVRY_MEMBERSHIP_SCOPES_DEVICE_NAMES_H_
#define TAVRY_MEMBERSHIP_SCOPES_DEVICE_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crdt/doc.h"

namespace tavry::membership {

// This device as the vault that holds a scope knows it.
struct DeviceInScope {
  std::vector<uint8_t> box_pub;   // its box key for the scope; all zero or empty: none
  std::string id_hex;             // its device id in that vault
  std::vector<uint8_t> sign_pub;  // its signing key in that vault
};

// The ids of recorded devices whose 32-byte box key is this device's (sorted), then its own id
// unless listed, then the ids of recorded devices under its signing key (sorted), each once.
// `manifest` null: its own id alone.
std::vector<std::string> ScopeDeviceNames(const crdt::Reader* manifest, const DeviceInScope& me);
// The ids of the devices `manifest` records under the 32-byte `sign_pub`, sorted; none for an
// empty key.
std::vector<std::string> DevicesUnderKey(const crdt::Reader& manifest,
                                         const std::vector<uint8_t>& sign_pub);
// "d:" and each name in order, then the member id.
std::vector<std::string> ScopeAddressees(const std::vector<std::string>& names,
                                         const std::string& member_hex);
// The first name the document records as a device that is not revoked and has no box key yet;
// none when every such record has one, so each refresh publishes at most one box per scope.
std::optional<std::string> BoxTarget(const crdt::Reader& manifest,
                                     const std::vector<std::string>& names);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_DEVICE_NAMES_H_
