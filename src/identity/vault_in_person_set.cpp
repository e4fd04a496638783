#include "identity/vault_in_person_set.h"

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "identity/entry_keys.h"
#include "identity/founder_trust.h"
#include "identity/home_chain.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/vault_entry_put.h"
#include "membership/scopes/scope_keys_file.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::identity {
namespace {

// The identity the vault signs with; null without a person or an identity.
std::shared_ptr<const Identity> IdentityOf(PersonVault& pv) {
  if (pv.dir().empty()) return nullptr;
  PersonInVault* self = PersonInVault::Of(pv.vault());
  return self ? self->Current() : nullptr;
}

std::string DeviceLabel(const reconcile::PersonContext& person) {
  const auto& label = person.hooks().device_label;
  if (!label) return "";
  // The label counts even beside an error: it is the best the host could say.
  base::Result<std::string> got = label();
  return got.ok() ? *got : "";
}

// The founder of the vault's home: the pinned one, else one this person's identities there can
// vouch for.
std::optional<gob::Bytes> HomeFounder(PersonVault& pv, const Identity& id) {
  reconcile::Coordinator& vault = pv.vault();
  const vsync::VaultID home = vault.VaultId();
  if (std::optional<notedoc::ByteString> pin = FounderPin(vault, home)) return *pin;
  const PersonInVault* self = PersonInVault::Of(vault);
  if (!self) return std::nullopt;
  for (const auto& [member, user] : HomeUsers(*self, id)) {
    if (auto founder = FounderToHandOn(vault, member, home); founder.ok()) return *founder;
  }
  return std::nullopt;
}

// The buckets' binding to the master's admin key is written to the keyring file for the next
// open, while the ring this open runs on stays unbound, its rounds already on the bound buckets
// the home document names. A device that opens the vault from the entry reads no home document
// until it reaches those buckets, so the entry carries the binding the file records.
void KeepBucketBinding(const std::string& root, vsync::KeyringFile& keyring) {
  if (keyring.buckets_bound) return;
  auto bytes = base::ReadFile(base::JoinPath({root, ".tavry", "keyring.json"}));
  if (!bytes.ok()) return;
  auto file = vsync::ParseKeyring(*bytes);
  if (!file.ok() || !file->buckets_bound || file->key_gen != keyring.key_gen) return;
  keyring.buckets_bound = true;
  keyring.bucket_admin_from = file->bucket_admin_from;
}

}  // namespace

vsync::PersonDevice SelfPersonDevice(PersonVault& pv) {
  vsync::PersonDevice self;
  if (!pv.device()) return self;
  const vsync::DeviceFile& device = *pv.device();
  if (auto set = LoadPersonSetLocked(*pv.person(), pv.dir()); set.ok()) {
    if (const vsync::PersonDevice* rec = set->Device(device.device_id)) return *rec;
  }
  self.id = cloudproto::DeviceID{device.device_id};
  self.box_pub = device.pub;
  self.sign_pub = device.sign_pub;
  self.name = DeviceLabel(*pv.person());
  self.platform = kPersonPlatform;
  return self;
}

std::vector<vsync::ScopeKeysWire> HeldScopesWire(PersonVault& pv) {
  reconcile::Coordinator& vault = pv.vault();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  membership::HeldKeys held;
  if (auto device = reconcile::ReadDeviceFile(base::JoinPath(vault.Root(), ".tavry"));
      device.ok()) {
    held = membership::LoadScopeKeys(base::JoinPath(vault.Root(), ".tavry"), *device);
  }
  if (vsync::ScopeKeys home = ring->HomeKeys(); !home.keys.empty()) held[ring->vault_id()] = home;
  std::vector<vsync::ScopeKeysWire> wire = ScopesToWire(held);
  for (vsync::ScopeKeysWire& w : wire) {
    if (std::optional<notedoc::ByteString> pin = FounderPin(vault, w.scope)) w.founder = *pin;
  }
  return wire;
}

std::optional<vsync::VaultEntry> VaultEntryOf(PersonVault& pv) {
  std::shared_ptr<const Identity> id = IdentityOf(pv);
  reconcile::Coordinator& vault = pv.vault();
  if (!id || !MayOffer(vault).ok()) return std::nullopt;
  std::optional<gob::Bytes> founder = HomeFounder(pv, *id);
  if (!founder) return std::nullopt;
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const reconcile::VaultSettings node = vault.records().SettingsInEffect();
  vsync::VaultEntry e;
  e.vault_id = ring->vault_id();
  e.node = node.cloud_url;
  e.ws_port = node.cloud_ws_port;
  e.name = base::BasePath(vault.Root());
  e.keyring = ring->File().Shareable();
  // The device wraps and a recovery wrap open only with this vault's own devices and
  // passphrase; another of the person's devices is admitted in its own right.
  e.keyring.devices.clear();
  e.keyring.recovery.reset();
  e.keyring.retiring.clear();
  KeepBucketBinding(vault.Root(), e.keyring);
  if (ring->HasMaster()) e.master = ring->Master();
  e.scopes = HeldScopesWire(pv);
  e.founder = std::move(*founder);
  return e;
}

void AdoptPerson(PersonVault& pv) {
  std::shared_ptr<const Identity> id = IdentityOf(pv);
  if (!id) return;
  reconcile::Coordinator& vault = pv.vault();
  const int64_t now = base::NowUnixMillis();
  vsync::PersonDevice self = SelfPersonDevice(pv);
  if (std::string label = DeviceLabel(*pv.person()); !label.empty()) self.name = std::move(label);
  self.platform = kPersonPlatform;
  const vsync::VaultDevice here{vault.VaultId(), cloudproto::DeviceID{id->device_id}, id->box_pub};
  const std::optional<vsync::VaultEntry> entry = VaultEntryOf(pv);
  const bool claim = entry && vault.records().VaultNameClaim();
  vsync::PersonSet roots;
  for (const vident::RootEntry& r : PersonInVault::Of(vault)->LocalRoots()) {
    roots.roots.push_back({gob::Bytes(r.root.begin(), r.root.end()), r.created_at});
  }
  auto updated = UpdatePersonSet(*pv.person(), pv.dir(), [&](vsync::PersonSet& set) {
    bool changed = DropForgottenFromSelf(set, self.id);
    changed = PutSelfInVault(set, self, here, now) || changed;
    if (entry) changed = PutVaultEntry(set, claim, *entry) || changed;
    return set.Merge(roots) || changed;
  });
  if (!updated.ok()) {
    base::Logf("[person] updating this device's record of its vaults: {}", updated.error().Text());
    return;
  }
  if (claim) vault.records().VaultNameClaimed();
  pv.TakeUpSet(updated->set);
  if (updated->saved) {
    PublishPersonEverywhere(*pv.person(), pv.dir());
    return;
  }
  PublishPerson(pv);
  pv.person()->PublishRecoverySoon(pv.dir());
}

bool RefreshVaultEntry(PersonVault& pv) {
  if (!IdentityOf(pv)) return false;
  const std::optional<vsync::VaultEntry> entry = VaultEntryOf(pv);
  if (!entry) return false;
  reconcile::Coordinator& vault = pv.vault();
  const bool claim = vault.records().VaultNameClaim();
  auto updated = UpdatePersonSet(*pv.person(), pv.dir(), [&](vsync::PersonSet& set) {
    return PutVaultEntry(set, claim, *entry);
  });
  if (!updated.ok()) {
    base::Logf("[person] refreshing this vault's entry: {}", updated.error().Text());
    return false;
  }
  if (claim) vault.records().VaultNameClaimed();
  return updated->saved;
}

void PublishPerson(PersonVault& pv) {
  // Counted like the vault's other tasks, so that a closing vault neither starts nor is left
  // behind by it.
  pv.vault().BackgroundWait([&pv] {
    if (!RefreshVaultEntry(pv)) return;
    reconcile::PersonContext& person = *pv.person();
    person.PublishRecoverySoon(pv.dir());
    person.mailbox().Kick();
    if (person.hooks().tell_peers_person) person.hooks().tell_peers_person(pv.vault());
  });
}

void RefreshPersonEverywhere(reconcile::PersonContext& person, const std::string& dir) {
  for (PersonVault* pv : PersonVault::OpenIn(person, dir)) RefreshVaultEntry(*pv);
}

}  // namespace tavry::identity
