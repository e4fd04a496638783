// Judging a keyring file another device of the vault offers (fetched through the node's recovery
// rendezvous) against this device's. The same master a generation or more ahead is caught up by
// deriving the generations between; a different master is taken over only where the vault's
// home membership stands behind it.
//
//   OfferVerdict v = JudgeOffer(*own, offered, opened.get(), home, by);
//   if (v.kind == OfferVerdict::Kind::kCatchUp) ...   // take up v.from + 1 .. v.to
//
// Why the membership must stand behind a new master: anyone who knows this device's box key can
// seal it a keyring, a revoked device or a writer's among them, and a master taken from such a
// file would let its maker read everything written here after. So a different master is taken
// only from a device the home membership lists active, certified for the box key this device
// knows it by, by a current member who administers the vault along the founder's chain; and only
// once the membership records the offered generation and names no other bucket admin at it. A
// same-master catch-up stops at the generation the membership records.
//
// Thread safety: pure; the rings and the document are only read.
#ifndef TAVRY_KEYGEN_KEYRING_OFFER_H_
#define TAVRY_KEYGEN_KEYRING_OFFER_H_

#include <cstdint>
#include <string>
#include <utility>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen {

inline constexpr char kOfferOtherVault[] = "a different vault";
inline constexpr char kOfferNoWrap[] = "no wrap for this device in it (revoked, or never a member)";
inline constexpr char kOfferSameMaster[] = "the same master as this device holds";
inline constexpr char kOfferNoMaster[] = "it holds no master, and this device does";
inline constexpr char kOfferAdoptFailed[] = "adopting it failed (see the lines above)";
inline constexpr char kOfferRetiredMaster[] =
    "the same master as this device holds, which a recorded revocation retired";

// "the vault's membership does not record generation %d yet"
std::string OfferNotRecorded(uint16_t gen);
// "device %x may not rotate this vault's master", the id as its first four bytes in hex.
std::string OfferNotVouched(const vsync::DeviceID& by);

struct OfferVerdict {
  enum class Kind { kRefused, kCatchUp, kNewMaster };
  Kind kind = Kind::kRefused;
  std::string why;    // kRefused: the reason
  uint16_t from = 0;  // kCatchUp: this ring's home generation
  uint16_t to = 0;    // kCatchUp: the last generation to take up

  static OfferVerdict Refused(std::string why) { return {Kind::kRefused, std::move(why), 0, 0}; }
  static OfferVerdict CatchUp(uint16_t from, uint16_t to) { return {Kind::kCatchUp, "", from, to}; }
  static OfferVerdict NewMaster() { return {Kind::kNewMaster, "", 0, 0}; }
};

// What to do with `offered`, which `by` served. `opened` is the file opened with this device's
// keys (null when it did not open), `home` the home membership document (null when it cannot be
// read or names no founder yet). In order: another vault, no wrap, the same master (caught up to
// the lower of the offered home generation and the recorded one, refused when that is not ahead
// or when a recorded revocation retired that master, retired_master.h),
// an offer without a master to a ring with one, an older generation, an equal generation not
// under the master the membership's bucket admin names, then the membership's backing above.
OfferVerdict JudgeOffer(const vsync::Keyring& own, const vsync::KeyringFile& offered,
                        const vsync::Keyring* opened, const crdt::Reader* home,
                        const vsync::DeviceID& by);

// Whether `ring` holds a master and the home's bucket admin at `gen` is the key it derives.
bool MasterNamesTheBuckets(const vsync::Keyring& ring, const crdt::Reader* home, uint16_t gen);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_KEYRING_OFFER_H_
