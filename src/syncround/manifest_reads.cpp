/*
 * Answers three questions about a membership document by looking up its device and bucket-admin
 * records under hex-encoded ids. Nothing is cached or changed, so each call reflects the document
 * as passed in.
 */
#include "syncround/manifest_reads.h"

#include "base/crypto.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {

bool RevokedIn(const crdt::Reader& manifest, const vsync::DeviceID& device) {
  const notedoc::DeviceMap devices = notedoc::Devices(manifest);
  auto it = devices.find(base::Hex(device));
  // A revocation time alone is not enough: a device that still counts as active is not revoked,
  // and neither is one the document does not list.
  return it != devices.end() && it->second.revoked_at > 0 && !it->second.Active();
}

std::optional<std::array<uint8_t, 16>> UserOfDevice(const crdt::Reader& manifest,
                                                    const vsync::DeviceID& device) {
  const notedoc::DeviceMap devices = notedoc::Devices(manifest);
  auto it = devices.find(base::Hex(device));
  if (it == devices.end()) return std::nullopt;
  // The note id parser serves here because a user is likewise 16 bytes written in hex.
  std::optional<vsync::NoteID> user = vsync::ParseNoteIDHex(it->second.user);
  if (!user) return std::nullopt;
  std::array<uint8_t, 16> out{};
  std::copy(user->begin(), user->end(), out.begin());
  return out;
}

std::pair<std::vector<uint8_t>, int> PublishedBucketAdminIn(const crdt::Reader& manifest,
                                                            const vsync::ScopeID& scope) {
  std::optional<notedoc::BucketAdminRecord> admin =
      notedoc::LatestBucketAdmin(manifest, base::Hex(scope));
  // Generations 0 to 65535 pass; -1 or 65536 gives an empty key and 0. Since 0 is also a valid
  // generation, callers must test the key for emptiness, not the number.
  if (!admin || admin->from < 0 || admin->from > 65535) return {{}, 0};
  return {std::vector<uint8_t>(admin->pub.begin(), admin->pub.end()), int(admin->from)};
}

}  // namespace tavry::syncround
