// The vaults and devices of the person's other devices: listing them, opening a known vault here
// (waiting for its keys when they have not arrived), putting vaults on and off devices, and
// forgetting a vault no device holds.
#include "tavry/host/known_vaults.h"

#include <thread>

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_lookup.h"
#include "tavry/host/vault_removal.h"
#include "tavry/host/vault_service.h"

namespace tavry {

using appshell::Json;

// Flags that are false are left out rather than written as false, so a reader must take a missing
// key as false. "fetchable" is the exception and is written either way.
Json ToJson(const KnownVault& k) {
  Json j = {{"id", k.id}, {"name", k.name}, {"fetchable", k.fetchable}, {"on", k.on}};
  if (k.off) j["off"] = true;
  if (k.forgettable) j["forgettable"] = true;
  if (k.waiting) j["waiting"] = true;
  return j;
}

Json ToJson(const DeviceEntry& d) {
  Json vaults;  // null when the set holds no live vault
  if (d.vaults) {
    vaults = Json::array();
    for (const DeviceVault& v : *d.vaults) {
      vaults.push_back(
          {{"id", v.id}, {"name", v.name}, {"held", v.held}, {"excluded", v.excluded}});
    }
  }
  return {
      {"id", d.id},          {"name", d.name},  {"platform", d.platform}, {"lastSeen", d.last_seen},
      {"isSelf", d.is_self}, {"vaults", vaults}};
}

// A name comes from the folder when the vault is on this device, then from the record, then falls
// back to "Vault". Deleted and forgotten vaults get a name too, so the callers' `names[...]`
// lookups find an entry for whatever vault of the same set they ask about.
std::map<vsync::VaultID, std::string> VaultsAcrossDevices::VaultNames(const PersonRecords& set) {
  std::map<vsync::VaultID, std::string> names;
  for (const PersonVault& v : set.vaults) {
    std::string here = FindVaultByID(v.vault_id);
    names[v.vault_id] = !here.empty() ? base::BasePath(here) : !v.name.empty() ? v.name : "Vault";
  }
  return names;
}

std::optional<std::vector<KnownVault>> VaultsAcrossDevices::KnownVaults() {
  auto set = host_.identity().LocalPersonSet();
  if (!set.ok()) return std::nullopt;
  const std::optional<vsync::DeviceID> self = host_.identity().LocalPersonDevice();
  // Null when this device has no person identity or the set does not list it; `off` then stays
  // false for every vault.
  const PersonDevice* me = self ? set->Device(*self) : nullptr;
  std::map<vsync::VaultID, std::string> names = VaultNames(*set);
  std::vector<KnownVault> out;
  for (const PersonVault& v : set->vaults) {
    if (!v.Live() || !FindVaultByID(v.vault_id).empty()) continue;
    KnownVault k;
    k.id = base::Hex(v.vault_id);
    k.name = names[v.vault_id];
    // A replica can be made here only with both a node to sync through and the keys, the same two
    // conditions OpenFromEntry checks before it creates a folder.
    k.fetchable = !v.node.empty() && v.carries_keys;
    k.off = me != nullptr && me->Excludes(v.vault_id);
    // The first argument is false because vaults with a folder here were skipped above. Without a
    // person device the all-zero id stands in for this one.
    k.forgettable = OnNoDevice(false, *set, self.value_or(vsync::DeviceID{}), v.vault_id);
    for (const PersonDevice& d : set->devices) {
      // Revoked devices no longer count as holders, and this device is left out because the list
      // names the others. A vault held only by a revoked phone therefore gets an empty `on`.
      if (d.revoked_at != 0 || (self && d.id == *self)) continue;
      for (const DeviceInVault& in : d.in_vaults) {
        if (in.vault == v.vault_id) k.on.push_back(d.name);
      }
    }
    // `waiting` and `fetchable` exclude each other, since one needs the keys missing and the other
    // needs them present. With a node and no keys the vault is waiting, unless it is off this
    // device; without a node it is neither.
    k.waiting = !k.off && !v.node.empty() && !v.carries_keys;
    out.push_back(std::move(k));
  }
  return out;
}

std::optional<std::vector<DeviceEntry>> VaultsAcrossDevices::SyncDevices() {
  auto set = host_.identity().LocalPersonSet();
  if (!set.ok()) return std::nullopt;
  const std::optional<vsync::DeviceID> self = host_.identity().LocalPersonDevice();
  std::map<vsync::VaultID, std::string> names = VaultNames(*set);
  // Gathers the latest sighting per device id over the running vaults; vaults that are not running
  // contribute nothing.
  std::map<vsync::DeviceID, int64_t> seen;
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    auto c = rt->Coordinator();
    if (c == nullptr) continue;
    // A first sighting starts from the 0 that `seen[id]` creates, and later ones can only raise
    // it. Two vaults reporting 100 and 250 for the same id leave 250.
    for (const auto& [id, at] : host_.ops().DeviceLastSeen(*c)) seen[id] = std::max(seen[id], at);
  }
  std::optional<std::vector<DeviceVault>> none;
  std::vector<DeviceEntry> out;
  for (const PersonDevice& d : set->devices) {
    if (d.revoked_at != 0) continue;
    DeviceEntry e{base::Hex(d.id),       d.name, PlatformName(d.platform), 0,
                  self && d.id == *self, none};
    // The sightings are keyed by the device's id within a vault, not by its person-level id, so
    // each membership is looked up and the latest wins. With no sighting `last_seen` stays 0.
    for (const DeviceInVault& in : d.in_vaults) {
      if (auto at = seen.find(in.device); at != seen.end())
        e.last_seen = std::max(e.last_seen, at->second);
    }
    for (const PersonVault& v : set->vaults) {
      if (!v.Live()) continue;
      // The list is created at the first live vault, which keeps it null, not empty, when there is
      // none.
      if (!e.vaults) e.vaults.emplace();
      e.vaults->push_back(
          {base::Hex(v.vault_id), names[v.vault_id], d.Holds(v.vault_id), d.Excludes(v.vault_id)});
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Runs as a task with its own copy of `call`, because the coordinator may appear only after the
// opening call has returned.
void VaultsAcrossDevices::AfterConnect(const HostCall& call) {
  host_.tasks().Go([this, call] {
    std::shared_ptr<reconcile::Coordinator> c;
    // Up to 100 tries 50 ms apart, so about five seconds; after that the task ends with neither a
    // sync nor an event.
    for (int i = 0; i < 100 && c == nullptr; ++i) {
      c = host_.CoordinatorOf(call);
      if (c == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (c == nullptr) return;
    (void)host_.ops().SyncAllFor(*c, "pairing", false);
    // Sent whatever the sync returned, since its result is discarded.
    host_.Emit(call, "vault:changed");
  });
}

// A vault with a folder here is opened in place, and only one without a folder needs keys and a
// node in its entry. `entry` points into `set`, so `set` must stay alive and unchanged for the
// whole call.
base::Result<VaultInfo> VaultsAcrossDevices::OpenFromEntry(const HostCall& call,
                                                           const PersonRecords& set,
                                                           const vsync::VaultID& id) {
  const PersonVault* entry = set.Find(id);
  if (entry == nullptr) return base::Error::New("this device has no record of that vault");
  const std::string folder = FindVaultByID(id);
  if (!folder.empty()) {
    // Reattaching has to come before OpenVault, and it is tried only when the entry brings keys to
    // do it with. A locked folder whose entry has none goes to OpenVault as it is.
    if (FolderKeysLocked(folder) && entry->carries_keys) {
      if (auto back = host_.identity().ReattachVault(folder, *entry); !back.ok()) {
        return base::Error::WrapText(
            "the vault's folder " + folder + " could not be reattached: " + back.error().Text(),
            back.error());
      }
    }
    TAVRY_ASSIGN_OR_RETURN(VaultInfo info, host_.opening().OpenVault(call, folder));
    // Ties the remaining steps to the runtime just opened, whatever vault `call` was bound to
    // before.
    const HostCall here = WithRuntime(call, host_.RuntimeByRoot(info.path));
    if (auto c = host_.CoordinatorWait(here, kCoordinatorWait).coord) {
      // The vault is already open at this point, so a failed adoption is logged and the call still
      // succeeds. If no coordinator appears within the wait, the step is skipped.
      if (auto adopted = host_.ops().AdoptVaultEntry(*c, *entry); !adopted.ok()) {
        base::Logf("[person] re-keying the replica from the person set: {}",
                   adopted.error().Text());
      }
    }
    AfterConnect(here);
    return info;
  }
  if (!entry->carries_keys) {
    return base::Error::New(
        "this device holds no key for that vault yet; it arrives from one of your other devices "
        "the next time it syncs");
  }
  if (entry->node.empty()) {
    return base::Error::New(
        "that vault has no cloud node; open it on the device that has it and give it one in Vault "
        "properties");
  }
  const std::string name = entry->name.empty() ? "Vault" : entry->name;
  TAVRY_ASSIGN_OR_RETURN(std::string dest, LeftBehindVaultPath(name));
  // An empty path means there is no left-behind folder to take up, so a new unique one is chosen.
  if (dest.empty()) {
    TAVRY_ASSIGN_OR_RETURN(dest, UniqueVaultPath(name));
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v,
                         vault::Vault::Create(dest, VaultOpening::VaultOptions(dest)));
  // Materialize works on the folder Create has just made, and the vault is claimed and opened only
  // after it succeeds. An error up to the claim returns with no runtime started and the vault not
  // remembered.
  TAVRY_RETURN_IF_ERROR(host_.identity().Materialize(dest, *entry));
  TAVRY_ASSIGN_OR_RETURN(reconcile::Hold hold, VaultOpening::ClaimVault(v->Root()));
  RuntimePtr rt = host_.OpenAt(call, std::move(v), std::move(hold), {entry->node, entry->ws_port});
  RememberVault(rt->root);
  AfterConnect(WithRuntime(call, rt));
  return Info(rt->root);
}

base::Result<VaultInfo> VaultsAcrossDevices::OpenKnownVault(const HostCall& call,
                                                            const std::string& id) {
  auto vault = ParseVaultHex(id);
  if (!vault) return base::Error::New(kNotVaultId);
  TAVRY_ASSIGN_OR_RETURN(PersonRecords set, host_.identity().LocalPersonSet());
  // A missing entry is not refused here; it falls through to OpenFromEntry, which has the error
  // text for it.
  const PersonVault* entry = set.Find(*vault);
  if (entry != nullptr && entry->deleted_at != 0) return base::Error::New("this vault was deleted");
  const std::optional<vsync::DeviceID> self = host_.identity().LocalPersonDevice();
  // Asking for a vault that was put off this device lifts the exclusion first, even if its keys
  // are still missing. `set` keeps the older state, which does no harm because OpenFromEntry reads
  // only the vault's entry from it.
  if (const PersonDevice* me = self ? set.Device(*self) : nullptr; me && me->Excludes(*vault)) {
    TAVRY_RETURN_IF_ERROR(host_.identity().SetVaultExcluded(false, *self, *vault));
    host_.Broadcast("person:changed");
  }
  // Only a known vault with neither keys nor a folder here goes on to wait.
  if (entry == nullptr || entry->carries_keys || !FindVaultByID(*vault).empty()) {
    return OpenFromEntry(call, set, *vault);
  }
  {
    // There is one slot, so asking for a second vault replaces the first. View 0 means no window
    // asked, and the arrival is then broadcast.
    base::MutexLock lock(mu_);
    awaiting_ = *vault;
    awaiting_view_ = call.view;
    awaiting_has_ = call.view != 0;
  }
  // Called after `mu_` is released, as that mutex is never held together with another.
  host_.identity().PersonMailboxFast(std::chrono::seconds(300));
  return VaultInfo{};
}

// May run on several threads at once. The awaited id is copied under the lock, the person set is
// read without it, and the slot is claimed under the lock again.
void VaultsAcrossDevices::PersonChanged() {
  host_.deletion().ReapDeletedVaults();
  vsync::VaultID id;
  {
    base::MutexLock lock(mu_);
    id = awaiting_;
  }
  if (id == vsync::VaultID{}) return;
  auto set = host_.identity().LocalPersonSet();
  if (!set.ok()) return;
  const PersonVault* entry = set->Find(id);
  if (entry == nullptr || !entry->carries_keys) return;
  appshell::ViewId view = 0;
  bool had_view = false;
  {
    base::MutexLock lock(mu_);
    // Another thread may have claimed the slot, or a newer request replaced it, while the set was
    // being read. Clearing it before the opening lets only one caller open the vault, and a failed
    // opening is logged and not repeated.
    if (awaiting_ != id) return;
    view = awaiting_view_;
    had_view = awaiting_has_;
    awaiting_ = {};
    awaiting_view_ = 0;
    awaiting_has_ = false;
  }
  auto opened = OpenFromEntry(HostCall{}, *set, id);
  if (!opened.ok()) {
    base::Logf("[person] opening {} now that its keys arrived: {}", entry->name,
               opened.error().Text());
    return;
  }
  Json args = Json::array({ToJson(*opened)});
  if (!had_view) {
    host_.Broadcast("vault:arrived", args);
    return;
  }
  // The opening ran without a window, so the one that asked is bound now, before the event reaches
  // it. If the runtime is already gone, the event is sent without binding.
  if (RuntimePtr rt = host_.RuntimeByRoot(opened->path)) host_.Bind(HostCall(view), rt);
  host_.EmitTo(view, "vault:arrived", args);
}

base::Result<void> VaultsAcrossDevices::SetVaultOnDevice(const HostCall& call,
                                                         const std::string& device,
                                                         const std::string& vault, bool on) {
  auto device_id = ParseVaultHex(device);
  if (!device_id) return base::Error::New("not a device id");
  auto vault_id = ParseVaultHex(vault);
  if (!vault_id) return base::Error::New(kNotVaultId);
  // The record changes first, so a refusal leaves the folder and runtime untouched. For another
  // device this record is all that changes here.
  TAVRY_RETURN_IF_ERROR(host_.identity().SetVaultExcluded(!on, *device_id, *vault_id));
  // `device_id` holds a value here, so a device without a person identity compares unequal and
  // skips the local work.
  if (host_.identity().LocalPersonDevice() == device_id) {
    const std::string folder = FindVaultByID(*vault_id);
    if (!on && !folder.empty()) {
      ForgetVault(folder);
      if (RuntimePtr rt = host_.RuntimeByRoot(folder)) {
        // The replica is removed in the callback so that it is not deleted under a running vault.
        // By then there may be no caller to answer, so a failure is only logged.
        host_.StopVault(rt, [folder] {
          if (auto r = RemoveReplica(folder); !r.ok()) {
            base::Logf("[person] taking {} off this device: {}", folder, r.error().Text());
          }
        });
      } else {
        TAVRY_RETURN_IF_ERROR(RemoveReplica(folder));
      }
    } else if (on && folder.empty()) {
      // The exclusion is already lifted, so a failed opening is logged and the switch still counts
      // as done. Without keys this only starts the wait.
      if (auto opened = OpenKnownVault(call, vault); !opened.ok()) {
        base::Logf("[person] {}", opened.error().Text());
      }
    }
  }
  host_.Broadcast("person:changed");
  return {};
}

base::Result<void> VaultsAcrossDevices::TakeVaultOffThisDevice(const HostCall& call,
                                                               const std::string& folder) {
  // The vault id is read from the coordinator, so the folder must belong to a running vault.
  RuntimePtr rt = host_.RuntimeByRoot(AbsolutePath(folder));
  if (rt == nullptr) return base::Error::New("that vault is not running on this device");
  auto c = rt->Coordinator();
  if (c == nullptr) return base::Error::New(kSyncNotAvailable);
  auto self = host_.identity().LocalPersonDevice();
  if (!self) return base::Error::New("this device belongs to no person yet");
  return SetVaultOnDevice(call, base::Hex(*self), base::Hex(c->VaultId()), false);
}

base::Result<void> VaultsAcrossDevices::TakeVaultOffDevice(const HostCall& call) {
  // Checked before the person identity, so with neither present the error is that no vault is
  // open.
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(app::kNoVaultOpen);
  auto self = host_.identity().LocalPersonDevice();
  if (!self) return base::Error::New(reconcile::ErrNoPersonSet.Text());
  return SetVaultOnDevice(call, base::Hex(*self), base::Hex(c->VaultId()), false);
}

base::Result<void> VaultsAcrossDevices::ForgetKnownVault(const std::string& id) {
  auto vault = ParseVaultHex(id);
  if (!vault) return base::Error::New(kNotVaultId);
  // The first argument says whether the vault still has a folder on this device.
  TAVRY_RETURN_IF_ERROR(host_.identity().ForgetVault(!FindVaultByID(*vault).empty(), *vault));
  host_.Broadcast("person:changed");
  return {};
}

}  // namespace tavry
