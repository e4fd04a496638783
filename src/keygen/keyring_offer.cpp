/*
 * Judges a keyring offered by another device and answers refuse, catch up or take the new master,
 * changing nothing itself. JudgeOffer runs its checks in a fixed order and the first that fails
 * supplies the reason, so later checks lean on earlier ones, such as `opened` being non-null. The
 * path splits on whether both rings hold the same master: a shared one needs only a range of
 * generations, while a different one must also be backed by the home document.
 */
#include "keygen/keyring_offer.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "keygen/retired_master.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "vident/identity.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::keygen {
namespace {

constexpr int64_t kLastGeneration = 65535;

// The generation the membership records, within 0..65,535; 0 without a document.
uint16_t Recorded(const crdt::Reader* home) {
  if (home == nullptr) return 0;
  // Clamping comes before the cast because narrowing alone would wrap: a recorded 65,536 would
  // read as 0, and -1 as 65,535.
  return uint16_t(std::clamp<int64_t>(notedoc::KeyGen(*home), 0, kLastGeneration));
}

// Whether the membership lists `by` as an active device, certified for `pub` by a current member
// who administers the vault.
bool Vouched(const crdt::Reader& home, const vsync::ScopeID& scope, const vsync::DeviceID& by,
             const vsync::PubKey& pub) {
  const notedoc::DeviceMap devices = notedoc::Devices(home);
  auto device = devices.find(base::Hex(by));
  if (device == devices.end() || !device->second.Active()) return false;
  const notedoc::Device& d = device->second;
  const notedoc::MemberMap members = notedoc::Members(home);
  auto member = members.find(d.user);
  if (member == members.end() || !Administers(home, members, scope, d.user)) return false;
  // The signing key comes from the home document and the box key from the caller, so a certificate
  // issued for another box key fails here.
  return vident::VerifyDeviceCert(member->second.sign_pub, d.sign_pub, d.cert_at, by, pub, d.cert);
}

// Whether the bucket admin in force at `gen`, when the home records one, is `ring`'s.
bool NoOtherBucketAdmin(const vsync::Keyring& ring, const crdt::Reader& home, uint16_t gen) {
  // A home with no record at `gen` passes; a recorded admin has to match the key derived from the
  // ring's master.
  return !notedoc::BucketAdminAt(home, base::Hex(ring.HomeScope()), gen) ||
         MasterNamesTheBuckets(ring, &home, gen);
}

}  // namespace

std::string OfferNotRecorded(uint16_t gen) {
  return fmt::format("the vault's membership does not record generation {} yet", gen);
}

std::string OfferNotVouched(const vsync::DeviceID& by) {
  return fmt::format("device {} may not rotate this vault's master", vsync::ShortHex(by));
}

bool MasterNamesTheBuckets(const vsync::Keyring& ring, const crdt::Reader* home, uint16_t gen) {
  const std::optional<base::Key32> master = ring.Master();
  if (!ring.HasMaster() || !master || home == nullptr) return false;
  const std::optional<notedoc::BucketAdminRecord> admin =
      notedoc::BucketAdminAt(*home, base::Hex(ring.HomeScope()), gen);
  if (!admin) return false;
  const vsync::AdminKeyPair mine = vsync::AdminKeyFrom(*master);
  return std::equal(admin->pub.begin(), admin->pub.end(), mine.pub.begin(), mine.pub.end());
}

OfferVerdict JudgeOffer(const vsync::Keyring& own, const vsync::KeyringFile& offered,
                        const vsync::Keyring* opened, const crdt::Reader* home,
                        const vsync::DeviceID& by) {
  if (offered.vault_id != own.vault_id()) return OfferVerdict::Refused(kOfferOtherVault);
  if (opened == nullptr) return OfferVerdict::Refused(kOfferNoWrap);
  const uint16_t recorded = Recorded(home);
  // Two rings without a master compare equal as well, so that case enters this branch and the
  // HasMaster test refuses it.
  if (opened->Master() == own.Master()) {
    const uint16_t at = own.HomeKey().gen;
    if (!own.HasMaster() || at >= offered.home_gen) return OfferVerdict::Refused(kOfferSameMaster);
    if (home != nullptr && MasterRetiredByRevocation(own, *home)) {
      return OfferVerdict::Refused(kOfferRetiredMaster);
    }
    // With this ring at 3, an offer at 7 and 5 recorded, `to` is 5 and the caller takes up 4 and
    // 5. With 3 recorded, the offer is refused naming generation 4.
    const uint16_t to = std::min(offered.home_gen, recorded);
    if (to <= at) return OfferVerdict::Refused(OfferNotRecorded(uint16_t(at + 1)));
    return OfferVerdict::CatchUp(at, to);
  }
  // A member's ring offered to an owner's device would take its master away.
  if (!opened->HasMaster()) return OfferVerdict::Refused(kOfferNoMaster);
  const uint16_t gen = offered.key_gen;
  const uint16_t mine = own.KeyGen();
  if (gen < mine)
    return OfferVerdict::Refused(fmt::format("generation {}, behind this device's {}", gen, mine));
  // Two owners can rotate to the same generation at once. The tie goes to the offer only if the
  // home's bucket admin matches its master and not this ring's.
  if (gen == mine &&
      !(MasterNamesTheBuckets(*opened, home, gen) && !MasterNamesTheBuckets(own, home, gen))) {
    return OfferVerdict::Refused(fmt::format(
        "generation {}, the same as this device's, and not under the master the manifest names",
        gen));
  }
  // The box key is looked up in this device's own ring, not in the offered file, so an offer
  // cannot supply the key it is vouched by.
  const std::optional<vsync::PubKey> pub = own.DevicePub(by);
  if (home == nullptr || !pub || !Vouched(*home, own.HomeScope(), by, *pub)) {
    return OfferVerdict::Refused(OfferNotVouched(by));
  }
  if (recorded < gen) return OfferVerdict::Refused(OfferNotRecorded(gen));
  if (!NoOtherBucketAdmin(*opened, *home, gen)) return OfferVerdict::Refused(OfferNotVouched(by));
  return OfferVerdict::NewMaster();
}

}  // namespace tavry::keygen
