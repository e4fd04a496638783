// The devices of a scope's members: each device's signing key and certificate, its box key for
// the scope signed by its member, what it is, and the times others read before cutting history.
//
//   DeviceMap all = Devices(doc);   // revocations that do not verify read as 0
//   std::optional<ByteString> box = VerifiedDeviceBox(Members(doc), scope_id, all.at(id));
//
// Writers put only what the folded reading does not already say and commit "scope.membership".
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_DEVICES_H_
#define TAVRY_NOTEDOC_MANIFEST_DEVICES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "notedoc/manifest/members.h"

namespace tavry::notedoc {

struct Device {
  std::string id{};
  std::string user{};
  ByteString sign_pub{};
  ByteString cert{};
  int64_t cert_at = 0;
  ByteString box_pub{};
  ByteString box_sig{};
  std::string platform{};
  std::string name{};
  std::string protection{};
  int64_t seen_at = 0;
  int64_t held_at = 0;
  int64_t wants_held_since = 0;
  int64_t honors = 0;
  int64_t added_at = 0;
  int64_t revoked_at = 0;
  int64_t revoked_gen = 0;
  std::string revoked_by{};
  ByteString revocation_sig{};
  bool revocation_unverified = false;  // not stored

  bool Active() const { return revoked_at < added_at; }
  // Revoked, and the key rotation the revocation calls for has not happened at `gen` yet.
  bool RevocationUnanswered(int64_t gen) const {
    return !Active() && revoked_gen > 0 && gen < revoked_gen;
  }
  friend bool operator==(const Device&, const Device&) = default;
};

using DeviceMap = std::map<std::string, Device>;

// "tavry/scope-device-box/v1", the scope id, the device id and the box key: 133 bytes with a
// 32-character device id.
ByteString DeviceBoxBinding(const std::string& scope_id, const std::string& device_id,
                            std::span<const uint8_t> box_pub);
// The box key when a 32-byte key, a 64-byte signature and an id are there and the signature of
// the device's member (listed in `members` with a 32-byte key) verifies.
std::optional<ByteString> VerifiedDeviceBox(const MemberMap& members, const std::string& scope_id,
                                            const Device& d);

// Every device, concurrent copies folded, with no revocation checked. Between box keys, a pair
// whose member's signature verifies beats one that does not, and then the byte-wise smaller.
DeviceMap RawDevices(const Reader& r);
// RawDevices after the revocation check: a revocation that does not verify reads `revoked_at` and
// `revoked_gen` 0 and `revocation_unverified` true; `revoked_gen` is read only from copies whose
// revocation verifies and is at most the manifest's key generation plus 1.
DeviceMap Devices(const Reader& r);

// Lists a device once with its keys, certificate and (when well formed) box; afterwards only
// platform and name change.
base::Result<bool> PutDevice(Doc& doc, const Device& d);
// Records a verified box key once.
base::Result<bool> SetDeviceBox(Doc& doc, const std::string& scope_id, const Device& d);
base::Result<bool> SetDeviceProtection(Doc& doc, const std::string& id, const std::string& mode);
// Forward-only: written only when above the folded value.
base::Result<bool> SetDeviceSeen(Doc& doc, const std::string& id, int64_t at);
base::Result<bool> SetDeviceHeld(Doc& doc, const std::string& id, int64_t at);
base::Result<bool> SetDeviceHonors(Doc& doc, const std::string& id, int64_t level);
base::Result<bool> SetDeviceWantsHeld(Doc& doc, const std::string& id, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_DEVICES_H_
