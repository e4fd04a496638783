#include "identity/set_devices.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/log.h"
#include "base/path.h"
#include "identity/home_chain.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/person_vault.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::identity {
namespace {

constexpr char kReasonDeviceListed[] = "a device of this person's listed in the keyring";

// A vault device the set names for this vault.
struct Named {
  vsync::DeviceID device{};
  vsync::PubKey pub{};
  std::string owner;  // the person device's name, for the log
};

// The vault devices of this vault that the live (or, with `revoked`, the revoked) records of the
// set name, in set order.
std::vector<Named> NamedIn(const vsync::PersonSet& set, const vsync::VaultID& vault, bool revoked) {
  std::vector<Named> out;
  for (const vsync::PersonDevice& d : set.devices) {
    if ((d.revoked_at != 0) != revoked) continue;
    for (const vsync::VaultDevice& in : d.in_vaults) {
      if (in.vault == vault) out.push_back({vsync::DeviceID{in.device}, in.pub, d.name});
    }
  }
  return out;
}

// Whether the home membership records `n` as an active device certified, for that box key, by
// one of `mine`.
bool Vouched(const notedoc::DeviceMap& devices, const MyUsers& mine, const Named& n) {
  auto it = devices.find(base::Hex(n.device));
  if (it == devices.end() || !it->second.Active()) return false;
  const notedoc::Device& d = it->second;
  auto user = mine.find(d.user);
  if (user == mine.end()) return false;
  return vident::VerifyDeviceCert(user->second.sign_pub, d.sign_pub, d.cert_at, n.device, n.pub,
                                  d.cert);
}

void SayNotListed(const vsync::DeviceID& device, const base::Error& err) {
  base::Logf("[person] listing device {} in this vault's keyring: {}", vsync::ShortHex(device),
             err.Text());
}

// Seals the keys to `n` in a new ring, written to "keyring.json" before it is put in force;
// whether the ring now in force lists it anew.
base::Result<bool> List(reconcile::Coordinator& vault, const Named& n) {
  const reconcile::SyncLock::Exclusive keys = vault.sync_lock().Exclude();
  TAVRY_ASSIGN_OR_RETURN(vsync::Keyring::Added added,
                         vault.sync().CurrentKeyring()->AddDevice(n.device, n.pub));
  if (!added.added) return false;
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(
      base::JoinPath({vault.Root(), ".tavry", std::string(reconcile::kKeyringFile)}),
      vsync::MarshalKeyring(added.ring->File()), 0600));
  reconcile::RingDoor::Install(vault, added.ring);
  return true;
}

// The devices just listed sign from now on: the membership's device keys are read again against
// the new ring, and a round judges again what they wrote and was held for them and dials them.
// Nothing else would: the listing writes no membership record, and the held changes wait for the
// next round, which may be minutes away.
void TakeInListed(reconcile::Coordinator& vault) {
  if (membership::HomeRights* rights = membership::HomeRights::Of(vault)) {
    rights->RefreshManifestCache();
  }
  vault.sync().rounds().SchedulePokeSync(kReasonDeviceListed);
}

}  // namespace

void AdoptSetDevices(reconcile::Coordinator& vault, const vsync::PersonSet& set) {
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  std::vector<Named> fresh;
  for (Named& n : NamedIn(set, ring->vault_id(), /*revoked=*/false)) {
    if (vsync::IsZero(n.pub) || n.device == ring->device_id() || ring->DevicePub(n.device)) {
      continue;
    }
    fresh.push_back(std::move(n));
  }
  if (fresh.empty()) return;
  // The person's identities vouch for their devices; without one here nothing can be believed.
  const PersonInVault* self = PersonInVault::Of(vault);
  const std::shared_ptr<const Identity> id = self ? self->Current() : nullptr;
  base::Result<std::shared_ptr<const crdt::Doc>> home =
      reconcile::ScopeStore::Of(vault).Peek(vsync::kHomeManifestID);
  const notedoc::DeviceMap devices = home.ok() ? notedoc::Devices(**home) : notedoc::DeviceMap{};
  const MyUsers mine = id ? HomeUsers(*self, *id) : MyUsers{};
  bool any = false;
  for (const Named& n : fresh) {
    if (!Vouched(devices, mine, n)) continue;
    base::Result<bool> listed = List(vault, n);
    if (!listed.ok()) {
      SayNotListed(n.device, listed.error());
    } else {
      any |= *listed;
    }
  }
  if (any) TakeInListed(vault);
}

void AnswerPersonRevocations(reconcile::Coordinator& vault, const vsync::PersonSet& set,
                             const RevokeVaultDevice& revoke) {
  vault.BackgroundWait([&] {
    const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
    const vsync::DeviceID here = vault.DeviceId();
    bool revoked_here = false;
    for (const Named& n : NamedIn(set, ring->vault_id(), /*revoked=*/true)) {
      if (n.device == here) {
        revoked_here = true;
        continue;
      }
      // Read anew each time: a revocation before this one moved the ring on.
      if (!vault.sync().CurrentKeyring()->DevicePub(n.device)) continue;
      if (base::Result<void> done = revoke(vault, n.device); !done.ok()) {
        base::Logf("[person] revoking device {} here: {}", vsync::ShortHex(n.device),
                   done.error().Text());
      } else {
        base::Logf("[person] device {} ({}) revoked from this vault, as the person set says",
                   vsync::ShortHex(n.device), n.owner);
      }
    }
    std::optional<reconcile::Apart> apart;
    if (revoked_here) {
      apart = reconcile::Apart{.device = "",
                               .theirs = 0,
                               .ours = vault.sync().CurrentKeyring()->KeyGen(),
                               .behind = true,
                               .revoked = true};
    }
    vault.sync().rounds().state().NoteApart(apart, vault.sync().clock().Now(), here);
  });
}

void InstallSetDevices(reconcile::PersonHooks& hooks, RevokeVaultDevice revoke) {
  hooks.adopt_set_devices = AdoptSetDevices;
  hooks.answer_person_revocations = [revoke = std::move(revoke)](reconcile::Coordinator& vault,
                                                                 const vsync::PersonSet& set) {
    AnswerPersonRevocations(vault, set, revoke);
  };
}

void WireSetDevices(reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
  if (!seams.person) return;
  seams.membership_arrived = [arrived = std::move(seams.membership_arrived), &vault] {
    if (arrived) arrived();
    vault.Background([&vault] {
      const PersonVault* pv = PersonVault::Of(vault);
      if (pv == nullptr || pv->dir().empty()) return;
      if (auto set = PeekPersonSetLocked(*pv->person(), pv->dir()); set.ok()) {
        AdoptSetDevices(vault, **set);
      }
    });
  };
}

}  // namespace tavry::identity
