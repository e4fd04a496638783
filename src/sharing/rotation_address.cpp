#include "sharing/rotation_address.h"

#include <sodium.h>

#include "base/crypto.h"
#include "base/log.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "sharing/member_inheritance.h"

namespace tavry::sharing {

bool UsableBoxKey(BoxKey box) {
  if (sodium_init() < 0) return false;
  // A point of small order multiplies to zero whatever the scalar; the seal refuses it.
  std::array<uint8_t, 32> scalar{}, out{};
  scalar[0] = 9;
  return crypto_scalarmult(out.data(), scalar.data(), box.data()) == 0;
}

base::Result<void> AddressRotation(const crdt::Reader& doc, const vsync::ScopeID& scope,
                                   const SealTo& seal, const std::set<std::string>* certified) {
  const std::string scope_hex = base::Hex(scope);
  const std::string short_scope = base::Hex(std::span(scope).first(4));
  const notedoc::MemberMap members = notedoc::Members(doc);
  const notedoc::DeviceMap devices = notedoc::Devices(doc);
  int to_devices = 0, to_members = 0;
  for (const auto& [id, member] : members) {
    if (!member.Active() || (certified != nullptr && !certified->contains(id))) continue;
    bool sealed_any = false, one_without = false, one_revoked = false;
    for (const auto& [device_id, device] : devices) {
      if (device.user != id) continue;
      if (!device.Active()) {
        one_revoked = true;
        continue;
      }
      // A device without a key of its own (or, among certified people, without a certificate)
      // reads through its person.
      std::optional<notedoc::ByteString> box =
          notedoc::VerifiedDeviceBox(members, scope_hex, device);
      if (!box || box->size() != 32 || !UsableBoxKey(BoxKey(box->data(), 32)) ||
          (certified != nullptr && !DeviceCertified(member, device_id, device))) {
        one_without = true;
        continue;
      }
      TAVRY_RETURN_IF_ERROR(seal("d:" + device_id, BoxKey(box->data(), 32)));
      sealed_any = true;
      ++to_devices;
    }
    if (sealed_any && !one_without) continue;
    // A revoked device holds the person's identity root: a key sealed to the person would
    // reach it, so only their devices with keys of their own receive this one.
    if (one_revoked) {
      base::Logf(
          "[scopes] rotating scope {}: member {} has a revoked device, so only their verified "
          "devices receive the new key",
          short_scope, id);
      continue;
    }
    if (member.box_pub.size() != 32 || !UsableBoxKey(BoxKey(member.box_pub.data(), 32))) {
      base::Logf(
          "[scopes] member {} of scope {} publishes no box key and cannot receive the "
          "rotated key",
          id, short_scope);
      continue;
    }
    base::Logf(
        "[scopes] rotating scope {}: member {} has a device that publishes no key of its "
        "own, so the new key is sealed to the person and every device holding their "
        "identity can open it — including any of theirs revoked here",
        short_scope, id);
    TAVRY_RETURN_IF_ERROR(seal(id, BoxKey(member.box_pub.data(), 32)));
    ++to_members;
  }
  base::Logf("[scopes] rotating scope {}: sealed to {} device(s) and {} member(s) as a fallback",
             short_scope, to_devices, to_members);
  return base::Ok();
}

}  // namespace tavry::sharing
