#include "keygen/retired_master.h"

#include "base/crypto.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"

namespace tavry::keygen {

std::optional<vsync::DeviceID> MasterRetiredByRevocation(const vsync::Keyring& ring,
                                                         const crdt::Reader& home) {
  if (!ring.HasMaster()) return std::nullopt;
  const notedoc::DeviceMap devices = notedoc::Devices(home);
  // Devices() also reads a generation beyond the next one as none; only one never named counts.
  const notedoc::DeviceMap named = notedoc::RawDevices(home);
  const notedoc::MemberMap members = notedoc::Members(home);
  for (const vsync::DeviceInfo& wrapped : ring.Devices()) {
    auto d = devices.find(base::Hex(wrapped.id));
    // Devices() reads a revocation that does not verify as none.
    if (d == devices.end() || d->second.Active() || d->second.revoked_gen > 0) continue;
    if (auto raw = named.find(d->first); raw != named.end() && raw->second.revoked_gen > 0)
      continue;
    auto member = members.find(d->second.user);
    if (member == members.end() || !member->second.Active()) continue;
    if (member->second.added_at > d->second.revoked_at) continue;
    return wrapped.id;
  }
  return std::nullopt;
}

}  // namespace tavry::keygen
