// What the rounds read of a membership document: whether it revokes a device, and the
// bucket-admin key it publishes for a scope.
//
//   if (RevokedIn(*home, peer)) ...                       // no session, no keyring asked
//   auto [key, gen] = PublishedBucketAdminIn(*manifest, scope);
//
// Thread safety: pure functions over a document the caller holds.
#ifndef TAVRY_SYNCROUND_MANIFEST_READS_H_
#define TAVRY_SYNCROUND_MANIFEST_READS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "crdt/reader.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

// The document records a revocation of `device` that verifies; one that does not verify (a
// signer who may not revoke, a bad signature) counts as none.
bool RevokedIn(const crdt::Reader& manifest, const vsync::DeviceID& device);
// The scope's latest bucket-admin key that verifies and its generation; none and 0 without one,
// or for a generation that does not fit in 16 bits.
// The user the document records for `device`; none when it lists no such device or its user is
// not 32 hex digits.
std::optional<std::array<uint8_t, 16>> UserOfDevice(const crdt::Reader& manifest,
                                                    const vsync::DeviceID& device);
std::pair<std::vector<uint8_t>, int> PublishedBucketAdminIn(const crdt::Reader& manifest,
                                                            const vsync::ScopeID& scope);

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_MANIFEST_READS_H_
