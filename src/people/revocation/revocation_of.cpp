/*
 * Turns the home document's verified records into a verdict on this device and a list of owed
 * rotations. ProofUnder has to be asked first, because RevocationOf never looks at the pinned
 * founder.
 */
#include "people/revocation/revocation_of.h"

#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership {

Proof ProofUnder(const crdt::Reader& doc, const std::optional<notedoc::ByteString>& pin) {
  if (!pin || pin->size() != 32) return Proof::kNoPin;
  return notedoc::Founder(doc) == *pin ? Proof::kRead : Proof::kOtherFounder;
}

std::optional<std::string> RevocationOf(const crdt::Reader& doc, const std::set<std::string>& mine,
                                        const std::string& device) {
  // Members and Devices keep only the removals and revocations that verify.
  const notedoc::MemberMap members = notedoc::Members(doc);
  bool member = false, present = false;
  for (const std::string& id : mine) {
    auto it = members.find(id);
    if (it == members.end()) continue;
    member = true;
    const notedoc::Member& m = it->second;
    // An inactive member without a removal time still counts as present, so a missing record is
    // not taken for a removal.
    if (m.Active() || m.removed_at == 0) present = true;
  }
  // A removal outranks a device revocation. If no id is a member, the device record decides.
  if (member && !present) return kReasonRemoved;
  const notedoc::DeviceMap devices = notedoc::Devices(doc);
  auto it = devices.find(device);
  if (it == devices.end()) return std::nullopt;
  const notedoc::Device& d = it->second;
  if (d.Active() || d.revoked_at == 0 || d.revoked_by.empty()) return std::nullopt;
  return kReasonDevice;
}

OwedRotations OwedRotationsAt(const notedoc::DeviceMap& devices, int64_t gen) {
  OwedRotations out;
  for (const auto& [id, d] : devices) {
    if (d.Active() || d.revoked_at == 0 || d.revoked_gen <= 0) continue;
    // At generation 4, a revocation naming 5 is owed and one naming 65535 is beyond; one naming 4
    // is neither.
    if (d.revoked_gen == gen + 1) {
      out.owed.push_back(id);
    } else if (d.revoked_gen > gen + 1) {
      out.beyond.push_back(id);
    }
  }
  return out;
}

}  // namespace tavry::membership
