/*
 * Works out which user, device key and device id this person acts with for a scope, starting from
 * the root of the loaded identity. A scope is first resolved to its vault from the keyring, the
 * learnt map or the membership document, then the vault to its claim and identity space, and the
 * keys are derived from those. The identity and its cache of derivations sit in one Held that is
 * swapped whole, so a method loads it once and works on that copy. What is learnt about vaults is
 * kept apart under `mu_` and outlives a swap.
 */
#include "identity/person_in_vault.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "membership/scopes/shared_keys_file.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::identity {
namespace {

// At most the first four bytes, so eight hex digits for log lines; a shorter id is shown whole.
std::string Short(base::ByteSpan id) { return base::Hex(id.first(std::min<size_t>(4, id.size()))); }

// Input of any other length gives the zero id, not a partial copy.
vsync::VaultID AsID(const std::vector<uint8_t>& bytes) {
  vsync::VaultID id{};
  if (bytes.size() == id.size()) std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

}  // namespace

// Starts with an empty Held instead of a null pointer, so readers can follow `held_` before any
// identity has been put in.
PersonInVault::PersonInVault(reconcile::Coordinator& vault,
                             std::shared_ptr<reconcile::PersonContext> person,
                             std::optional<vsync::DeviceFile> device)
    : vault_(vault),
      person_(std::move(person)),
      device_(std::move(device)),
      scope_keys_(membership::SharedScopeKeysFile(vault.Root() + "/.tavry")),
      held_(std::make_shared<const Held>()) {}

PersonInVault& PersonInVault::AttachTo(reconcile::Coordinator& vault,
                                       reconcile::VaultSeams& seams) {
  auto device = reconcile::ReadDeviceFile(vault.Root() + "/.tavry");
  auto part = std::make_unique<PersonInVault>(
      vault, seams.person,
      device.ok() ? std::optional<vsync::DeviceFile>(std::move(*device)) : std::nullopt);
  // Stands when the device file could not be read but there is a person. Without a person the
  // branch below overwrites it, even if the device file is missing too.
  base::Result<Identity> loaded =
      base::Error::New("this device's key file could not be read, so it has no signing key");
  if (part->device_ && part->person_) {
    const vsync::KeyringPtr ring = part->Ring();
    const vsync::VaultID space = vsync::IdentitySpaceOf(ring->RealmClaim(), ring->vault_id());
    // The empty path means that no earlier identity names a file; Reload passes the path of the
    // one it holds.
    loaded = LoadIdentityAt(*part->person_, "", space, *part->device_);
  } else if (!part->person_) {
    loaded = reconcile::ErrNoIdentityFolder;
  }
  if (loaded.ok()) {
    part->Replace(std::make_shared<const Identity>(std::move(*loaded)));
  } else {
    base::Logf("[identity] THIS VAULT IS READ-ONLY on this device: it cannot be signed: {}",
               loaded.error().Text());
    seams.rights = std::make_shared<reconcile::DeviceOwnRights>(/*read_only=*/true);
  }
  // Attached even when loading failed: Of() then still finds the part, and its methods answer with
  // zero keys or a null identity.
  return vault.Attach(std::move(part));
}

PersonInVault* PersonInVault::Of(reconcile::Coordinator& vault) {
  return vault.Find<PersonInVault>();
}

// Fetched on each call because the keyring can be replaced while the vault is open. A method that
// needs several answers from the same keyring keeps the pointer.
vsync::KeyringPtr PersonInVault::Ring() const { return vault_.sync().CurrentKeyring(); }

// The new Held brings an empty cache of its own. A task still working on the old one stores its
// result in the old cache, so keys of a former root cannot turn up under the new identity.
void PersonInVault::Replace(std::shared_ptr<const Identity> next) {
  auto held = std::make_shared<Held>();
  held->identity = std::move(next);
  held_.store(std::move(held));
}

base::Result<void> PersonInVault::Reload() {
  if (!person_) return reconcile::ErrNoIdentityFolder;
  // The file as it stands now: pairing or keyring adoption may have replaced it.
  auto device = reconcile::ReadDeviceFile(base::JoinPath(vault_.Root(), ".tavry"));
  if (!device.ok()) return ErrNoDeviceToReload;
  // Null when the vault opened without an identity; the load then starts from the empty path, as
  // at attach, and can supply the first one.
  std::shared_ptr<const Identity> held = Current();
  const vsync::KeyringPtr ring = Ring();
  const vsync::VaultID space = vsync::IdentitySpaceOf(ring->RealmClaim(), ring->vault_id());
  TAVRY_ASSIGN_OR_RETURN(Identity loaded,
                         LoadIdentityAt(*person_, held ? held->path : "", space, *device));
  Replace(std::make_shared<const Identity>(std::move(loaded)));
  return {};
}

membership::HomeSelf PersonInVault::Self() const {
  membership::HomeSelf self;
  // All fields are copied from this one pointer, so they belong to the same identity even if
  // Replace runs meanwhile.
  std::shared_ptr<const Identity> id = Current();
  if (!id) return self;
  auto signing = std::make_shared<membership::VaultIdentity>();
  signing->root = id->root;
  signing->user = id->user;
  signing->device = id->device;
  signing->device_id = id->device_id;
  signing->box_pub = id->box_pub;
  signing->others = id->InVaultOthers(id->vault);
  self.id = id->user.id.Hex();
  self.identity = std::move(signing);
  return self;
}

std::vector<vident::RootEntry> PersonInVault::LocalRoots() const {
  if (std::shared_ptr<const Identity> id = Current()) return id->entries;
  // Qualified because the plain name would find this method and not the free function.
  return person_ ? identity::LocalRoots(*person_) : std::vector<vident::RootEntry>{};
}

vident::User PersonInVault::IdentityIn(const vsync::ScopeID& scope) const {
  // Loaded once, so the root used below and the cache it fills belong to the same identity.
  std::shared_ptr<const Held> held = held_.load();
  if (!held->identity) return vident::User{};
  if (scope == Ring()->HomeScope()) return held->identity->user;
  {
    base::MutexLock lock(held->derived->mu);
    if (auto it = held->derived->users.find(scope); it != held->derived->users.end()) {
      return it->second;
    }
  }
  // Derived without the lock, as resolving the vault may read documents and write the keys file.
  // VaultFor finishes before SpaceOf starts, so a claim it has just learnt from the membership
  // document is already there for the identity space.
  vident::User user = vident::DeriveUser(held->identity->root, SpaceOf(VaultFor(scope)), 0);
  base::MutexLock lock(held->derived->mu);
  // Two tasks may both have derived this user; try_emplace keeps the first and both return that
  // one.
  return held->derived->users.try_emplace(scope, std::move(user)).first->second;
}

vident::DeviceKey PersonInVault::DeviceKeyIn(const vsync::ScopeID& scope,
                                             const vsync::DeviceID& device) const {
  std::shared_ptr<const Held> held = held_.load();
  if (!held->identity) return vident::DeviceKey{};
  // The device is part of the key because the same scope gives different pairs for different
  // device ids.
  const auto key = std::make_pair(scope, device);
  {
    base::MutexLock lock(held->derived->mu);
    if (auto it = held->derived->devices.find(key); it != held->derived->devices.end()) {
      return it->second;
    }
  }
  const vsync::VaultID vault = VaultFor(scope);
  // In this vault the device signs every scope's changes with its own pair, as it signs home's.
  if (vault == Ring()->vault_id() && device == held->identity->device_id) {
    return held->identity->device;
  }
  // Derived from the vault id, not the identity space: two vaults of one organisation share the
  // person's user but get separate device pairs.
  vident::DeviceKey derived = vident::DeriveDeviceKey(held->identity->root, vault, device);
  base::MutexLock lock(held->derived->mu);
  return held->derived->devices.try_emplace(key, std::move(derived)).first->second;
}

vsync::DeviceID PersonInVault::DeviceIDIn(const vsync::ScopeID& scope,
                                          const vsync::DeviceID& device) const {
  // Needs no identity: the id comes from the keyring alone, so a read-only vault gets the same
  // answer.
  const vsync::KeyringPtr ring = Ring();
  if (scope == ring->HomeScope()) return device;
  // Only in another vault does a device go by an id of its own: the store signs this vault's
  // scopes under the device's own id, and other devices look that id up in the scope's records.
  const vsync::VaultID vault = VaultFor(scope);
  if (vault == ring->vault_id()) return device;
  return ring->VaultDeviceID(vault, device);
}

vsync::VaultID PersonInVault::VaultFor(const vsync::ScopeID& scope) const {
  const vsync::KeyringPtr ring = Ring();
  const vsync::VaultID here = ring->vault_id();
  if (scope == here || vsync::IsMaster(scope)) return here;
  // A vault named by the held keys wins over anything learnt. A zero vault there means the keys do
  // not say, so the search goes on.
  if (auto keys = ring->ScopeKeysFor(scope); keys && !vsync::IsZero(keys->vault)) {
    return keys->vault;
  }
  {
    base::MutexLock lock(mu_);
    if (auto it = scope_vaults_.find(scope); it != scope_vaults_.end()) return it->second;
  }
  vsync::VaultID fallback = here;
  if (auto limited = ring->LimitedTo(); limited && !vsync::IsZero(*limited)) fallback = *limited;
  auto doc = vault_.records().PeekScopeManifest(scope);
  // Nothing is recorded here, so the next call tries the document again.
  if (!doc.ok()) return fallback;
  const notedoc::ByteString named = notedoc::ScopeVault(**doc);
  // For example, a 16-byte value is taken as the vault's id, while an empty one gives the vault
  // this copy is limited to, or this vault if there is no limit.
  const vsync::VaultID vault = named.size() == 16 ? AsID(named) : fallback;
  // Called with `mu_` free, since it takes that lock itself. A scope that resolves to this vault
  // is not recorded and is looked up again next time.
  if (vault != here) NoteScopeVault(notedoc::ScopeRealmClaim(**doc), scope, vault);
  return vault;
}

void PersonInVault::NoteScopeVault(base::ByteSpan claim, const vsync::ScopeID& scope,
                                   const vsync::VaultID& vault) const {
  if (vsync::IsZero(scope) || vsync::IsZero(vault)) return;
  // Verified before the lock is taken. A claim that fails is dropped, but the scope's vault is
  // still recorded.
  const bool counts = !claim.empty() && vsync::VerifyRealmClaim(claim, vault).has_value();
  {
    base::MutexLock lock(mu_);
    scope_vaults_[scope] = vault;
    if (counts) vault_claims_[vault].assign(claim.begin(), claim.end());
  }
  if (!device_) return;
  auto saved = scope_keys_->Update(*device_, [&](membership::HeldKeys& keys) -> base::Result<bool> {
    auto it = keys.find(scope);
    // Only a scope whose keys are already held is updated; an entry is not created for one without
    // keys.
    if (it == keys.end()) return false;
    vsync::ScopeKeys& entry = it->second;
    const bool new_claim =
        counts &&
        !std::equal(claim.begin(), claim.end(), entry.realm_claim.begin(), entry.realm_claim.end());
    // With the same vault, a claim that did not verify changes nothing, while a verified one that
    // differs from the stored bytes is written.
    if (entry.vault == vault && !new_claim) return false;
    entry.vault = vault;
    if (counts) entry.realm_claim.assign(claim.begin(), claim.end());
    return true;
  });
  // The maps above already hold the answer, so a failed write costs nothing while this vault stays
  // open.
  if (!saved.ok()) {
    base::Logf("[scopes] recording which vault scope {} belongs to: {}", Short(scope),
               saved.error().Text());
  }
}

std::optional<std::vector<uint8_t>> PersonInVault::ClaimOf(const vsync::VaultID& vault) const {
  const vsync::KeyringPtr ring = Ring();
  if (vault == ring->vault_id()) return ring->RealmClaim();
  {
    base::MutexLock lock(mu_);
    if (auto it = vault_claims_.find(vault); it != vault_claims_.end()) return it->second;
  }
  if (std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes()) {
    for (const auto& [scope, keys] : set->scopes) {
      // A scope of that vault without a claim is passed over, so a later one can still supply it.
      if (keys.vault == vault && !keys.realm_claim.empty()) return keys.realm_claim;
    }
  }
  return std::nullopt;
}

vsync::VaultID PersonInVault::SpaceOf(const vsync::VaultID& vault) const {
  // No claim and an empty claim come to the same here: both leave the vault id as the identity
  // space.
  const std::vector<uint8_t> claim = ClaimOf(vault).value_or(std::vector<uint8_t>{});
  return vsync::IdentitySpaceOf(claim, vault);
}

}  // namespace tavry::identity
