// Taking up home generations another device made: derived from the vault master where this
// device holds it, else opened from the wraps the membership document addresses to it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include "base/crypto.h"
#include "base/log.h"
#include "identity/home_chain.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/retired_master.h"
#include "keygen/take_up.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"

namespace tavry::keygen {
namespace {

// Generations are cast to uint16_t when keys are gathered, so this is the largest that survives
// the cast; 65,536 would turn into 0.
constexpr int64_t kLastGeneration = 65535;

bool InRange(int64_t gen) { return gen >= 1 && gen <= kLastGeneration; }

// The highest generation the document names within 1..65,535: its key generation and its wraps.
// A larger number names no key and is never narrowed onto one.
int64_t TargetOf(const crdt::Reader& doc) {
  // With a key generation of 4 and wraps at 3, 6 and 70,000 the answer is 6. When neither source
  // names a generation in range the answer is 0.
  int64_t target = notedoc::KeyGen(doc);
  if (!InRange(target)) target = 0;
  for (const auto& [gen, wraps] : notedoc::ScopeKeyWraps(doc)) {
    if (InRange(gen) && gen > target) target = gen;
  }
  return target;
}

std::string Cut(const std::string& id) { return id.substr(0, 12); }

// The bucket admin the home names at `gen` when it is not `ring`'s; none otherwise.
std::optional<notedoc::BucketAdminRecord> OtherAdminAt(const vsync::Keyring& ring,
                                                       const crdt::Reader& doc, int64_t gen) {
  std::optional<notedoc::BucketAdminRecord> admin =
      notedoc::BucketAdminAt(doc, base::Hex(ring.HomeScope()), gen);
  // A ring without an admin key of its own has nothing to compare, so whichever admin the home
  // names counts as another's.
  const std::optional<vsync::AdminKeyPair> mine = ring.AdminKey();
  if (!admin || (mine && std::equal(admin->pub.begin(), admin->pub.end(), mine->pub.begin(),
                                    mine->pub.end()))) {
    return std::nullopt;
  }
  return admin;
}

}  // namespace

// Compares the home generation in force with the highest one the document names, gathers the
// missing keys by generation and hands them to TakeUpHomeGenerations in one call. Returns true
// only when that call succeeded; being up to date, holding a retired master and finding no usable
// key all give false.
bool HomeKeys::AdoptHomeRotation() {
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  const membership::VaultIdentity* identity = rights ? rights->Identity().get() : nullptr;
  if (identity == nullptr) return false;
  base::Result<std::shared_ptr<const crdt::Doc>> peeked =
      reconcile::ScopeStore::Of(vault_).Peek(vsync::kHomeManifestID);
  if (!peeked.ok() || notedoc::Founder(**peeked).size() != 32) return false;
  const crdt::Doc& doc = **peeked;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const int64_t current = ring->HomeKey().gen;
  const int64_t target = TargetOf(doc);
  // The exchange lets the message through once for as long as the flag stays set, while
  // RecoverSoon is called every time.
  auto retired = [&] {
    if (!master_retired_said_.exchange(true)) {
      base::Logf(
          "[identity] the vault's key moved to generation {} under a master this device "
          "does not hold: this device's master is retired, and the generation waits for "
          "the rotated keyring from another of this person's devices",
          target);
    }
    RecoverSoon();
    return false;
  };
  if (current >= target) {
    // Two holders of the master who rotated at once stand at the same generation, and the
    // merged membership names one bucket admin there: the other master lost, and its device
    // takes up the keyring of the one named (keyring_offer.h), so that both end on one master.
    const std::optional<notedoc::BucketAdminRecord> named =
        ring->HasMaster() && current == ring->KeyGen() ? OtherAdminAt(*ring, doc, current)
                                                       : std::nullopt;
    // The record must start at the current generation. At generation 5, another device's admin
    // named from 5 retires this master; one named from 3 does not.
    if (named && named->from == current) return retired();
    return false;
  }
  const vsync::ScopeID home = ring->HomeScope();
  const std::string home_hex = base::Hex(home);
  GenerationKeys gathered;
  std::vector<std::string> addressees;
  if (ring->HasMaster()) {
    // This has to come before the derivation: keys derived from a master that was replaced would
    // not match those the vault's other devices use.
    if (OtherAdminAt(*ring, doc, target) || MasterRetiredByRevocation(*ring, doc)) {
      return retired();
    }
    const base::Key32 master = *ring->Master();
    // Only generations from the ring's KeyGen up are derived. With the home key at 3, KeyGen 5 and
    // target 6, generation 4 is skipped while 5 and 6 are gathered.
    for (int64_t gen = current + 1; gen <= target; ++gen) {
      if (gen < ring->KeyGen()) continue;
      gathered[uint16_t(gen)] = vsync::ScopeDerive("tavry", uint16_t(gen), master, home);
    }
  } else {
    const std::map<std::string, vident::User> users = membership::HomeUsersOf(*identity);
    // A wrap can be addressed to this device, under "d:" and its id in hex, or to one of the
    // home's users under the user's id, so both kinds are offered as names.
    addressees.push_back("d:" + base::Hex(identity->device_id));
    for (const auto& [id, user] : users) addressees.push_back(id);
    // A failed read is not an error yet: wraps sealed to a user open without the device file, and
    // the result is checked only where the device's private key is needed.
    base::Result<vsync::DeviceFile> device = reconcile::ReadDeviceFile(vault_.Root() + "/.tavry");
    const auto offers = notedoc::AdoptableScopeKeysFor(
        doc, home_hex, addressees,
        [&doc, &home](const std::string& by) { return identity::HomeChainValid(doc, home, by); });
    for (const auto& [gen, offer] : offers) {
      // Generations up to the current one bring nothing new. The upper bound guards the cast
      // below, where 65,537 would otherwise be stored as generation 1.
      if (gen <= current || gen > kLastGeneration) continue;
      std::optional<base::SecretBytes> opened;
      // The addressee decides which private key is tried: a user's id selects that user's box key,
      // and anything else is taken to be for this device.
      if (auto user = users.find(offer.to); user != users.end()) {
        base::Logf(
            "[identity] generation {} of the vault's key was sealed to this person rather "
            "than to this device, so a device revoked here can open it too",
            gen);
        opened =
            base::SealedBoxOpen(offer.sealed, user->second.box_pub, user->second.box_priv.span());
      } else if (device.ok()) {
        opened = base::SealedBoxOpen(offer.sealed, device->pub, device->priv.span());
      }
      // Also reached with nothing opened because the device file could not be read. Only this
      // generation is given up and the rest are still tried. The length check must stay ahead of
      // the copy, which fills a 32-byte key.
      if (!opened || opened->size() != 32) {
        base::Logf("[identity] the vault key offered to this device at generation {} will not open",
                   gen);
        continue;
      }
      base::Key32 key;
      std::copy(opened->begin(), opened->end(), key.mutable_span().begin());
      gathered[uint16_t(gen)] = std::move(key);
    }
  }
  // The document is ahead, but nothing was gathered. No state is changed here, so a later call
  // starts afresh from whatever the document then holds.
  if (gathered.empty()) {
    vlog::Debugf(
        "[identity] the manifest is at generation {} and this device at {}, and no key "
        "for the generations between was addressed to it (master held: {})",
        target, current, ring->HasMaster());
    // The addressees are filled in only on the path without a master, so the listing is limited to
    // that case.
    if (vlog::Debugging() && !ring->HasMaster()) DescribeWraps(doc, addressees);
    return false;
  }
  // The gathered generations may have gaps: if the offers for 4 and 6 open and the one for 5 does
  // not, only 4 and 6 are passed on.
  if (base::Result<void> took = TakeUpHomeGenerations(vault_, gathered); !took.ok()) {
    base::Logf("[identity] keeping a generation of the vault's key: {}", took.error().Text());
    return false;
  }
  // The ring is fetched again because the local pointer was taken before the take-up. The
  // generation logged can be below the target when the newest offer did not open.
  base::Logf("[identity] the vault's key moved to generation {}; taken up",
             vault_.sync().CurrentKeyring()->HomeKey().gen);
  return true;
}

// Writes one debug line for each wrap, setting its author's standing and its recipients beside the
// names this device answers to; it changes nothing. Recipients are cut to 12 characters and
// addressees are printed whole, so the two are compared by prefix: after "d:" ten characters of a
// device id remain.
void HomeKeys::DescribeWraps(const crdt::Reader& doc,
                             const std::vector<std::string>& addressees) const {
  const vsync::ScopeID home = vault_.VaultId();
  const notedoc::MemberMap members = notedoc::Members(doc);
  for (const auto& [gen, wraps] : notedoc::ScopeKeyWraps(doc)) {
    for (const notedoc::ScopeKeyWrap& wrap : wraps) {
      auto member = members.find(wrap.by);
      // The member's fields are read only when this is true, since the end iterator must not be
      // dereferenced.
      const bool known = member != members.end();
      std::vector<std::string> to;
      for (const auto& [name, sealed] : wrap.to) to.push_back(Cut(name));
      vlog::Debugf(
          "[identity]   wrap at generation {} by {} (member known {}, active {}, role {}, "
          "on chain {}), sealed to [{}]; this device answers to [{}]",
          gen, Cut(wrap.by), known, known && member->second.Active(),
          known ? member->second.role : "", identity::HomeChainValid(doc, home, wrap.by),
          fmt::join(to, " "), fmt::join(addressees, " "));
    }
  }
}

}  // namespace tavry::keygen
