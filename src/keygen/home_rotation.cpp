// Rotating the home key: the permission check, the sealed wrap and the rotation itself.
#include <fmt/format.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/retired_master.h"
#include "keygen/take_up.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/rotation_address.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"

namespace tavry::keygen {
namespace {

// Moves a vault's home key on by one generation. The rotation checks permission and the keyring,
// derives the next key from the vault master, and has it sealed into a signed wrap for the devices
// that can't derive it. The wrap is recorded first, then this device takes up the key, and last
// the generation left behind is queued for settling. The refusals come before the first write, so
// a refused rotation leaves the manifest and keyring as they were.
constexpr uint16_t kLastGeneration = 65535;

// Null covers two cases: no rights part is attached to the vault, or it holds no identity.
const membership::VaultIdentity* IdentityOf(reconcile::Coordinator& vault) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  return rights != nullptr ? rights->Identity().get() : nullptr;
}

// The names that derive the generation from the vault master themselves: this person's own
// users, every owner, and the devices recorded for either.
std::set<std::string> SkipSet(const crdt::Reader& doc, const membership::VaultIdentity& identity) {
  std::set<std::string> skip;
  for (const std::string& id : membership::HomeUserIDs(identity)) skip.insert(id);
  for (const auto& [id, member] : notedoc::Members(doc)) {
    if (member.role == "owner") skip.insert(id);
  }
  // Runs after both user loops because it tests each device's user against the set they built.
  // Device names carry the "d:" prefix that the wrap's recipients use, so an owner's device "ab"
  // is skipped as "d:ab".
  for (const auto& [id, device] : notedoc::Devices(doc)) {
    if (skip.contains(device.user)) skip.insert("d:" + id);
  }
  return skip;
}

}  // namespace

base::Result<void> HomeKeys::MayRotateHome(const crdt::Reader& doc) const {
  return keygen::MayRotateHome(doc, vault_.VaultId(), IdentityOf(vault_));
}

base::Result<notedoc::ScopeKeyWrap> HomeKeys::SealHomeRotation(const crdt::Doc& doc, uint16_t gen,
                                                               const base::Key32& key) const {
  const membership::VaultIdentity* identity = IdentityOf(vault_);
  const vsync::ScopeID home = vault_.VaultId();
  std::optional<vident::User> signer = HomeAdmitter(doc, home, identity);
  if (!signer) return ErrOnlyOwnerOrAdmin;
  // Sixteen random bytes become a 32-character hex id, which tells separate rotations apart.
  std::array<uint8_t, 16> rotation{};
  base::RandomBytes(rotation);
  const std::set<std::string> skip = SkipSet(doc, *identity);
  // A member record that no certificate chain reaches is nobody's word: it gets no key.
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  const std::set<std::string> certified = membership::rights::CertifiedMembers(
      membership::ReadMembership(doc),
      rights != nullptr ? rights->PinnedFounder() : membership::rights::Bytes{});
  notedoc::ScopeKeyWrap wrap{.gen = gen,
                             .rotation = base::Hex(rotation),
                             .by = signer->id.Hex(),
                             .at = base::NowUnixMillis(),
                             .sig = {},
                             .to = {}};
  // A skipped name returns Ok without a box, so addressing goes on to the next recipient. Each box
  // holds the 32-byte key and comes out at 80 bytes.
  TAVRY_RETURN_IF_ERROR(sharing::AddressRotation(
      doc, home,
      [&](const std::string& to, sharing::BoxKey box) -> base::Result<void> {
        if (!skip.contains(to)) wrap.to[to] = base::SealedBoxSeal(key.span(), box);
        return base::Ok();
      },
      &certified));
  // Signing comes after the recipients are filled in, while `sig` is still empty; a field the
  // binding covers can't change afterwards without breaking the signature.
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(
      signer->sign_priv.span(), notedoc::ScopeKeyWrapBinding(base::Hex(home), wrap));
  wrap.sig.assign(sig.begin(), sig.end());
  return wrap;
}

base::Result<void> HomeKeys::RotateHomeGeneration() {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, docs.Load(vsync::kHomeManifestID));
  TAVRY_RETURN_IF_ERROR(MayRotateHome(doc));
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::optional<base::Key32> master = ring->Master();
  // Holding the home key alone isn't enough, since the next key is derived from the master.
  if (!ring->HasMaster() || !master) return ErrOnlyOwnerOrAdmin;
  if (MasterRetiredByRevocation(*ring, doc)) return ErrMasterRetired;
  // Copied before the new key is taken up, so the job below still describes the old generation.
  const vsync::Keyring::GenKey now = ring->HomeKey();
  // Generations are 16 bits and never wrap back to keys already used.
  if (now.gen == kLastGeneration) return ErrLastGeneration;
  // The check above keeps this cast from overflowing: 65534 becomes 65535, and the rotation after
  // that is refused.
  const auto next = uint16_t(now.gen + 1);
  // Derived rather than random, so devices with the master reach the same key without a box.
  const base::Key32 key = vsync::ScopeDerive("tavry", next, *master, ring->vault_id());
  TAVRY_ASSIGN_OR_RETURN(notedoc::ScopeKeyWrap wrap, SealHomeRotation(doc, next, key));
  // If recording fails, the function returns with the old key still in force here and no job
  // queued.
  TAVRY_RETURN_IF_ERROR(RecordRotation(wrap, nullptr));
  // Going from generation 4 to 5, the job carries 4 and the values derived from generation 4's
  // key.
  RotationJob job{.rv = vsync::DeriveRendezvousKey(now.key),
                  .group = vsync::DiscoveryOf(now.key),
                  .gen = now.gen,
                  .forward_only = false};
  TAVRY_RETURN_IF_ERROR(TakeUpHomeGenerations(vault_, {{next, key}}));
  QueueRotationSettle(std::move(job));
  return base::Ok();
}

}  // namespace tavry::keygen
