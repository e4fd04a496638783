// What the home membership document says against this device: that this person was removed
// from the vault ("removed") or that this device was revoked ("device"), read only as proof
// under the founder this device pinned; and which revocation still owes the home key a
// rotation.
//
//   if (ProofUnder(doc, pin) == Proof::kRead) reason = RevocationOf(doc, mine, device_hex);
//   OwedRotations owed = OwedRotationsAt(notedoc::Devices(doc), ring.HomeKey().gen);
//
// A removal or revocation counts only as the manifest's readers verify it: signed by someone
// the rank rule lets make it, whose chain of certificates stands from the founder.
//
// Thread safety: pure functions of the document they are handed.
#ifndef TAVRY_PEOPLE_REVOCATION_REVOCATION_OF_H_
#define TAVRY_PEOPLE_REVOCATION_REVOCATION_OF_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/values.h"

namespace tavry::membership {

inline constexpr char kReasonRemoved[] = "removed";
inline constexpr char kReasonDevice[] = "device";

// Whether the document's removals and revocations may be taken as proof here.
enum class Proof {
  kNoPin,         // no home founder is pinned on this device
  kOtherFounder,  // the document names a founder other than the pinned one
  kRead,
};
Proof ProofUnder(const crdt::Reader& doc, const std::optional<notedoc::ByteString>& pin);

// "removed" when at least one of `mine` (this person's user ids in the home scope) is a member
// and every one of them that is carries a verified removal; else "device" when the record of
// `device` (32 hex digits) carries a verified revocation; else nothing.
std::optional<std::string> RevocationOf(const crdt::Reader& doc, const std::set<std::string>& mine,
                                        const std::string& device);

// The revoked devices whose revocation names the generation after `gen` (they owe the home key
// one rotation), and those naming a later one, which no valid revocation can: a revocation
// records the generation current when it was made plus one, and the generation is not signed.
struct OwedRotations {
  std::vector<std::string> owed, beyond;  // device ids, in id order
};
OwedRotations OwedRotationsAt(const notedoc::DeviceMap& devices, int64_t gen);

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_REVOCATION_REVOCATION_OF_H_
