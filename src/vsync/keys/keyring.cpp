// Making, opening and copying rings, and the device wraps of the key file.
#include "vsync/keys/keyring.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavry::vsync {
namespace {

// One process-wide counter: no two changes anywhere share a ticket.
std::atomic<uint64_t> capability_counter{0};

base::Error Sealing(std::string_view what, const base::Error& cause) {
  return base::Error::Wrap(fmt::format("sealing {} to device: ", what), cause);
}

const base::Error ErrZeroMaster = base::Error::New("vsync: refusing to seal an all-zero master");

}  // namespace

std::optional<base::Key32> Keyring::Master() const {
  // The flag, not the bytes, tells whether there is a master; a home-only ring from MemberReplica
  // or Open has none.
  if (!has_master_) return std::nullopt;
  return master_;
}

// Returns a shared empty set when none is installed, so callers need no null test. The returned
// pointer keeps its set alive even if another is installed meanwhile.
std::shared_ptr<const ScopeSet> Keyring::LoadScopes() const {
  static const auto empty = std::make_shared<const ScopeSet>();
  auto set = scopes_.load();
  return set ? set : empty;
}

// The increment comes before the store, so the first ticket handed out is 1. If two rings change
// in turn, they get 1 and 2, not 1 each.
void Keyring::BumpCapabilities() { cap_ticket_.store(++capability_counter); }

// The ring gets only its device identity here; callers still have to fill in the master and the
// key file.
KeyringPtr Keyring::MakeFor(const DeviceID& id, const PubKey& pub, const base::Key32& priv) {
  KeyringPtr ring = Make();
  ring->device_id_ = id;
  ring->pub_ = pub;
  ring->priv_ = priv;
  return ring;
}

KeyringPtr Keyring::MakeFresh() {
  // libsodium's random source cannot fail, so "device keypair: %w" has no cause to carry here.
  base::X25519Pair pair = base::X25519Random();
  DeviceID id;
  base::RandomBytes(id);
  return MakeFor(id, pair.pub, pair.priv);
}

base::Key32 Keyring::RandomMaster() {
  base::Key32 master;
  // AddDeviceWrap refuses an all-zero master, so such a draw is repeated.
  do {
    base::RandomBytes(master.mutable_span());
  } while (master.IsZero());
  return master;
}

// Finishes a new ring. The vault id and either the master or home_only must be set before this
// call, because the wrap depends on them and the result carries a copy of file_. A caller that
// edits file_ afterwards must refresh that copy, as LimitedReplica does. The ring must already be
// held by a shared pointer for shared_from_this to work.
base::Result<MadeRing> Keyring::WithOwnDevice() {
  TAVRY_RETURN_IF_ERROR(AddDeviceWrap(device_id_, pub_));
  DeviceFile device;
  device.device_id = device_id_;
  device.pub = pub_;
  device.priv = priv_;
  TAVRY_ASSIGN_OR_RETURN(Minted minted, MintDeviceSigning(std::move(device)));
  return MadeRing{shared_from_this(), file_, std::move(minted.file)};
}

// The scope set is shared by pointer, not duplicated, which works because installed sets are never
// changed. The capability ticket is not carried over.
KeyringPtr Keyring::Copy() const {
  KeyringPtr ring = MakeFor(device_id_, pub_, priv_);
  ring->master_ = master_;
  ring->has_master_ = has_master_;
  ring->prev_ = prev_;
  ring->has_prev_ = has_prev_;
  ring->file_ = file_;
  ring->home_.store(home_.load());
  ring->scopes_.store(scopes_.load());
  ring->claims_ = claims_;
  ring->installs_ = installs_;
  return ring;
}

// Takes over the scope state only; the master, home keys and key file stay as they are. The ticket
// is raised last, so the new set is already in place when the new ticket appears.
void Keyring::TakeScopesOf(const Keyring& held) {
  scopes_.store(held.scopes_.load());
  claims_ = held.claims_;
  installs_ = held.installs_;
  BumpCapabilities();
}

base::Result<void> Keyring::AddDeviceWrap(const DeviceID& id, const PubKey& pub) {
  // A home-only ring has no master to seal, so the device is listed with its public key and no
  // wrap.
  if (file_.home_only) {
    file_.devices.push_back({id, pub, std::nullopt});
    return base::Ok();
  }
  // A wrap of zeros would hand every admitted device a master anyone can guess.
  if (!has_master_ || master_.IsZero()) return Sealing("master", ErrZeroMaster);
  file_.version = 1;
  file_.devices.push_back({id, pub, base::SealedBoxSeal(master_, pub)});
  return base::Ok();
}

base::Result<void> Keyring::AddRetiringWrap(const DeviceID& id, const PubKey& pub,
                                            const base::Key32& key) {
  if (key.IsZero()) return Sealing("retiring master", ErrZeroMaster);
  file_.retiring.push_back({id, pub, base::SealedBoxSeal(key, pub)});
  return base::Ok();
}

// Changes this ring in place and returns its file, whereas AddDevice leaves this ring alone and
// works on a copy.
base::Result<KeyringFile> Keyring::AuthorizeDevice(const DeviceID& id, const PubKey& pub) {
  TAVRY_RETURN_IF_ERROR(AddDeviceWrap(id, pub));
  return file_;
}

// A device already listed gives back this same ring with false. Otherwise the wraps are added to a
// copy, so a failure halfway leaves this ring and its file untouched.
base::Result<Keyring::Added> Keyring::AddDevice(const DeviceID& id, const PubKey& pub) const {
  for (const DeviceWrap& w : file_.devices) {
    if (w.device_id == id)
      return Added{std::const_pointer_cast<Keyring>(shared_from_this()), false};
  }
  KeyringPtr ring = Copy();
  if (auto held = LoadHome()) ring->SetHomeKeys(*held);
  TAVRY_RETURN_IF_ERROR(ring->AddDeviceWrap(id, pub));
  // While a previous master is held, the new device gets a wrap of that too, or it could open only
  // the current one.
  if (has_prev_) TAVRY_RETURN_IF_ERROR(ring->AddRetiringWrap(id, pub, prev_));
  return Added{ring, true};
}

std::vector<DeviceInfo> Keyring::Devices() const {
  std::vector<DeviceInfo> out;
  for (const DeviceWrap& w : file_.devices) {
    out.push_back({w.device_id, "", "", w.device_id == device_id_});
  }
  return out;
}

std::optional<PubKey> Keyring::DevicePub(const DeviceID& id) const {
  for (const DeviceWrap& w : file_.devices) {
    if (w.device_id == id) return w.pub;
  }
  return std::nullopt;
}

std::optional<VaultID> Keyring::LimitedTo() const {
  auto bytes = base::FromHex(file_.limited_to);
  // Sixteen bytes are 32 hex digits. The size check also keeps the copy below within the id.
  if (!bytes || bytes->size() != 16) return std::nullopt;
  VaultID id;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

// The vault id is drawn before the claim, which is made for that id, and both are set before
// WithOwnDevice copies the file.
base::Result<MadeRing> NewVaultIn(VaultClaimer* claimer) {
  KeyringPtr ring = Keyring::MakeFresh();
  ring->master_ = Keyring::RandomMaster();
  ring->has_master_ = true;
  base::RandomBytes(ring->file_.vault_id);
  if (claimer != nullptr) ring->file_.realm_claim = claimer->ClaimVault(ring->file_.vault_id);
  return ring->WithOwnDevice();
}

base::Result<MadeRing> MemberReplica(const VaultID& vault) {
  KeyringPtr ring = Keyring::MakeFresh();
  ring->file_.version = 1;
  ring->file_.vault_id = vault;
  // Must be set before WithOwnDevice: without it AddDeviceWrap would fail for want of a master.
  ring->file_.home_only = true;
  return ring->WithOwnDevice();
}

// Keeps the given file's other fields but replaces its device list with the one entry of the new
// device, and drops the retiring and recovery data. The edited file goes into both the ring and
// the result so that the two agree.
base::Result<MadeRing> MemberReplicaFrom(const KeyringFile& file) {
  TAVRY_ASSIGN_OR_RETURN(MadeRing made, MemberReplica(file.vault_id));
  KeyringFile kept = file;
  kept.devices = made.ring->file_.devices;
  kept.retiring.clear();
  kept.recovery.reset();
  kept.store_resealed = false;
  kept.version = 1;
  kept.home_only = true;
  made.ring->file_ = kept;
  made.file = kept;
  return made;
}

// Builds a ring with a new device around an existing master. The wraps in the given file are
// dropped and the new device's is the only one added. An all-zero master fails at that step.
base::Result<MadeRing> OwnerReplica(const KeyringFile& file, const base::Key32& master) {
  TAVRY_ASSIGN_OR_RETURN(DeviceFile device, NewDeviceFile());
  KeyringPtr ring = Keyring::MakeFor(device.device_id, device.pub, device.priv);
  ring->master_ = master;
  ring->has_master_ = true;
  ring->file_ = file;
  ring->file_.devices.clear();
  ring->file_.retiring.clear();
  ring->file_.recovery.reset();
  ring->file_.store_resealed = false;
  ring->file_.version = 1;
  TAVRY_RETURN_IF_ERROR(ring->AddDeviceWrap(ring->device_id_, ring->pub_));
  return MadeRing{ring, ring->file_, std::move(device)};
}

// The ring is a complete new vault with its own random id and master; the given vault appears only
// in limited_to.
base::Result<MadeRing> LimitedReplica(const VaultID& vault) {
  TAVRY_ASSIGN_OR_RETURN(MadeRing made, NewVaultIn(nullptr));
  made.ring->file_.limited_to = base::Hex(vault);
  // WithOwnDevice copied the file before limited_to was set, so the copy is taken again.
  made.file = made.ring->file_;
  return made;
}

namespace {

// The device file's id against the key file's list: a random id is never zero, and a box key that
// the list holds under another id only means that one of the two files lost bits of the id. A
// device the list does not know at all is left to the wraps (a home-only ring opens without it).
base::Result<void> CheckDeviceNamed(const KeyringFile& file, const DeviceFile& device) {
  if (IsZero(device.device_id)) return ErrDeviceMisnamed;
  auto named = [&](const DeviceWrap& w) { return w.device_id == device.device_id; };
  auto holds_key = [&](const DeviceWrap& w) { return w.pub == device.pub; };
  if (std::none_of(file.devices.begin(), file.devices.end(), named) &&
      std::any_of(file.devices.begin(), file.devices.end(), holds_key)) {
    return ErrDeviceMisnamed;
  }
  return base::Ok();
}

}  // namespace

// The device's protection, the vault id and the device's name are checked before any wrap is
// opened, so those errors come ahead of ErrNoDeviceWrap. A home-only file returns early with no
// master, even if it does not list the device.
base::Result<KeyringPtr> Open(const KeyringFile& file, const DeviceFile& device) {
  TAVRY_RETURN_IF_ERROR(device.CheckProtection());
  if (IsZero(file.vault_id)) return ErrKeyringNoVault;
  TAVRY_RETURN_IF_ERROR(CheckDeviceNamed(file, device));
  KeyringPtr ring = Keyring::MakeFor(device.device_id, device.pub, device.priv);
  ring->file_ = file;
  if (file.home_only) return ring;

  // The first entry with this device's id decides. If it has no wrap, does not open or does not
  // hold 32 bytes, later entries with the same id are not tried.
  auto open_first = [&](const std::vector<DeviceWrap>& wraps) -> std::optional<base::Key32> {
    for (const DeviceWrap& w : wraps) {
      if (w.device_id != device.device_id) continue;
      if (!w.sealed) return std::nullopt;
      auto plain = base::SealedBoxOpen(*w.sealed, ring->pub_, ring->priv_.span());
      if (!plain || plain->size() != 32) return std::nullopt;
      return base::Key32(std::span<const uint8_t, 32>(plain->data(), 32));
    }
    return std::nullopt;
  };
  auto master = open_first(file.devices);
  if (!master) return ErrNoDeviceWrap;
  ring->master_ = *master;
  ring->has_master_ = true;
  // A retiring master is optional: when none opens, the ring still opens with has_prev_ left as it
  // was.
  if (auto prev = open_first(file.retiring)) {
    ring->prev_ = *prev;
    ring->has_prev_ = true;
  }
  return ring;
}

}  // namespace tavry::vsync
