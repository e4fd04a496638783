// Deleting vaults, here and as learnt from elsewhere, losing access to them, and removing the
// person's devices and the untracked holders of a vault's keys.
#include "tavry/host/vault_delete.h"

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "orgs/front_entries.h"
#include "orgs/realm_vault_delete.h"
#include "people/revocation/membership_duties.h"
#include "reconcile/coordinator/files/salvage.h"
#include "tavry/config/settings.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/vault_lookup.h"
#include "tavry/host/vault_removal.h"
#include "tavry/host/vault_service.h"

namespace tavry {

using appshell::Json;
using appshell::ViewId;

namespace {

constexpr char kNotTheName[] = "the name typed is not the vault's name";

// What a signal from elsewhere does to the note files: never deletes them.
NoteFiles FromElsewhere(bool files) { return files ? NoteFiles::kTrash : NoteFiles::kKeep; }

}  // namespace

Json ToJson(const RevokedVault& r) {
  Json j = {{"name", r.name},
            {"path", r.path},
            {"reason", r.reason},
            {"next", ToJson(r.next)},
            {"kept", r.kept}};
  // The key is left out when nothing was kept, so a reader has to test for its presence.
  if (!r.kept_in.empty()) j["keptIn"] = r.kept_in;
  return j;
}

Json ToJson(const UntrackedVaultDevice& d) {
  return {{"vaultId", d.vault_id}, {"vaultName", d.vault_name}, {"id", d.id},
          {"name", d.name},        {"platform", d.platform},    {"lastSeen", d.last_seen}};
}

bool SameName(std::string_view typed, std::string_view folder_name) {
  // DeleteRealmVault passes an empty name when the register has no such vault. Without this line
  // an empty typed text would match it and the deletion would go ahead.
  if (folder_name.empty()) return false;
  return base::TrimSpace(typed) == base::TrimSpace(folder_name);
}

base::Result<DeletionStatus> VaultDeletion::DeleteVaultStatus(const HostCall& call) {
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(app::kNoVaultOpen);
  return host_.ops().DeleteStatus(*c);
}

// The order matters: the typed name is checked, then the node deletes, and only then does anything
// change on this device. Once the node has deleted the vault, later failures are logged and the
// call still succeeds.
base::Result<void> VaultDeletion::DeleteVault(const HostCall& call, const std::string& typed,
                                              bool files) {
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(app::kNoVaultOpen);
  if (!SameName(typed, base::BasePath(c->Root()))) {
    return base::Error::New(kNotTheName);
  }
  // The value returned here becomes the entry's deletion mark in the person set, which
  // ReapDeletedVaults reads as `deleted_at`.
  TAVRY_ASSIGN_OR_RETURN(int64_t at, host_.ops().DeleteVaultAtNode(*c, files));
  if (auto marked = host_.identity().MarkVaultDeleted(at, files, c->VaultId()); !marked.ok()) {
    base::Logf("[person] marking the deleted vault in the person set: {}", marked.error().Text());
  }
  if (RuntimePtr rt = host_.Rt(call)) RemoveDeletedHere(rt->root, files);
  host_.Broadcast("person:changed");
  return {};
}

// The typed name is compared with the register's name, not with a folder's, because the vault need
// not be on this device.
base::Result<void> VaultDeletion::DeleteRealmVault(const std::string& org, const std::string& vault,
                                                   const std::string& typed, bool files) {
  const std::string dir = orgs::PersonDir(*host_.person());
  TAVRY_ASSIGN_OR_RETURN(std::vector<RealmVaultView> rows, RealmVaults(*host_.person(), dir, org));
  // Stays empty when no row has this id; SameName then refuses, so an unknown vault is answered
  // with kNotTheName before anything is deleted.
  std::string name;
  for (const RealmVaultView& row : rows) {
    if (row.vault == vault) name = row.name;
  }
  if (!SameName(typed, name)) return base::Error::New(kNotTheName);
  TAVRY_ASSIGN_OR_RETURN(int64_t at,
                         orgs::DeleteRealmVault(*host_.person(), dir, org, vault, files));
  // The node has already deleted the vault here. An id that does not parse skips the mark and the
  // local removal, but the call still succeeds and the windows are told.
  if (std::optional<vsync::VaultID> id = ParseVaultHex(base::TrimSpace(vault))) {
    if (auto marked = host_.identity().MarkVaultDeleted(at, files, *id); !marked.ok()) {
      base::Logf("[person] marking the deleted vault in the person set: {}", marked.error().Text());
    }
    if (const std::string folder = FindVaultByID(*id); !folder.empty()) {
      RemoveDeletedHere(folder, files);
    }
  }
  host_.Broadcast("person:changed");
  return {};
}

void VaultDeletion::RemoveDeletedHere(const std::string& root, bool files) {
  ForgetVault(root);
  // Captures copies, because with an open runtime the closure is handed to StopVault and must not
  // rely on this call's arguments. Without a runtime it runs at once on the calling thread.
  auto remove = [root, files] {
    if (auto r = RemoveVaultFromDisk(root, files ? NoteFiles::kDelete : NoteFiles::kKeep);
        !r.ok()) {
      base::Logf("[person] taking the deleted vault {} off this device: {}", root,
                 r.error().Text());
    }
  };
  if (RuntimePtr rt = host_.RuntimeByRoot(root)) {
    host_.StopVault(rt, remove);
    return;
  }
  remove();
  host_.Broadcast("vaults:changed");
}

void VaultDeletion::SendRevoked(const std::vector<ViewId>& views, const RevokedVault& record) {
  Json args = Json::array({ToJson(record)});
  if (views.empty()) {
    host_.Broadcast("vault:revoked", args);
  } else {
    for (ViewId id : views) host_.EmitTo(id, "vault:revoked", args);
  }
}

// Vault id, root and notice are read before the runtime is detached; the windows are told next,
// and the disk is touched last, in a task that goes through the detached runtime's `finish`.
void VaultDeletion::HandleDeleted(const RuntimePtr& rt, const vsync::DeletionNotice& notice) {
  // HandleRevoked makes the same claim, so when a deletion notice and a revocation meet, the first
  // one decides what happens to the folder and the other returns without effect.
  if (!rt->ClaimClosing()) return;
  const std::string root = rt->root;
  base::Logf("[sync] {}: deleted by its owners; removing it from this device", root);
  // The vault id comes from the coordinator, so a runtime without one is removed without a mark in
  // the person set.
  if (auto c = rt->Coordinator()) {
    if (auto marked = host_.identity().MarkVaultDeleted(notice.at, notice.files, c->VaultId());
        !marked.ok()) {
      base::Logf("[person] marking the deleted vault in the person set: {}", marked.error().Text());
    }
  }
  ForgetVault(root);
  VaultService::Detached d = host_.Detach(rt);
  SendRevoked(d.views, {base::BasePath(root), root, "deleted", d.next, 0, ""});
  // The task owns copies of the root and the flag, as `notice` belongs to the caller. The inner
  // lambda only borrows those copies, so `finish` has to run it before it returns.
  host_.tasks().Go([finish = d.finish, root, files = notice.files] {
    finish(
        [&] {
          if (auto r = TrashVaultFromDisk(root, FromElsewhere(files)); !r.ok()) {
            base::Logf("[sync] {}: removing the deleted vault from this device: {}", root,
                       r.error().Text());
          }
        },
        true);
  });
  host_.Broadcast("vaults:changed");
  host_.Broadcast("person:changed");
}

void VaultDeletion::ReapDeletedVaults() {
  auto set = host_.identity().LocalPersonSet();
  if (!set.ok()) return;
  for (const PersonVault& entry : set->vaults) {
    // Zero means not deleted. An entry with `deleted_at` 5 and `delete_files` false loses its
    // vault data here but keeps its notes; with `delete_files` true the notes go to the trash.
    if (entry.deleted_at == 0) continue;
    const std::string folder = FindVaultByID(entry.vault_id);
    if (folder.empty()) continue;
    RuntimePtr rt = host_.RuntimeByRoot(folder);
    // Left to whoever is closing it. The entry keeps its mark, so a later reap can still find the
    // folder if it remains.
    if (rt != nullptr && rt->IsClosing()) continue;
    base::Logf("[person] {} was deleted on another of your devices; removing it from this one",
               folder);
    if (rt != nullptr) {
      vsync::DeletionNotice notice;
      notice.at = entry.deleted_at;
      notice.files = entry.delete_files;
      HandleDeleted(rt, notice);
      continue;
    }
    // No runtime means no windows of this vault to tell, so "vault:revoked" is not sent and the
    // removal runs on the calling thread. The change is broadcast even if the removal fails, as
    // the root is already forgotten.
    ForgetVault(folder);
    if (auto r = TrashVaultFromDisk(folder, FromElsewhere(entry.delete_files)); !r.ok()) {
      base::Logf("[person] removing the deleted vault {}: {}", folder, r.error().Text());
    }
    host_.Broadcast("vaults:changed");
  }
}

// Unlike HandleDeleted, this neither forgets the root nor marks the person set: the folder stays
// behind with its revocation record.
void VaultDeletion::HandleRevoked(const RuntimePtr& rt, const Revocation& r) {
  if (!rt->ClaimClosing()) return;
  const std::string root = rt->root;
  base::Logf(
      "[identity] {}: this device no longer has access ({}); removing the vault from this "
      "device",
      root, r.reason);
  int kept = 0;
  // Salvaging needs the coordinator, so it comes before Detach, and before the wipe that takes the
  // notes away. If it fails, that is logged and the removal goes on with `kept` at 0.
  if (auto c = rt->Coordinator()) {
    if (auto salvaged = c->salvage().SalvageBeforeWipe(); salvaged.ok()) {
      kept = *salvaged;
    } else {
      base::Logf("[identity] {}: keeping unshared notes: {}", root, salvaged.error().Text());
    }
  }
  VaultService::Detached d = host_.Detach(rt);
  // With one note salvaged the windows get "kept" 1 and "keptIn" naming the folder; with none, the
  // empty string makes ToJson drop "keptIn".
  SendRevoked(d.views, {base::BasePath(root), root, r.reason, d.next, kept,
                        kept > 0 ? std::string(reconcile::kUnsyncedFolder) : ""});
  host_.tasks().Go([finish = d.finish, root, r] {
    finish(
        [&] {
          if (auto wiped = WipeRevokedVault(root, r); !wiped.ok()) {
            base::Logf("[identity] {}: removing the vault from this device: {}", root,
                       wiped.error().Text());
          }
        },
        true);
  });
  host_.Broadcast("vaults:changed");
}

base::Result<void> VaultDeletion::RevokeDevice(const std::string& id) {
  auto device = ParseVaultHex(id);
  if (!device) return base::Error::New("invalid device id");
  TAVRY_RETURN_IF_ERROR(host_.identity().RevokePersonDevice(*device));
  host_.Broadcast("person:changed");
  return {};
}

// A device is known in each vault by an id belonging to that vault, so the set collects
// `in.device` and not the person device's own id. An empty set means that no device is placed in
// the vault, which differs from no value.
std::optional<std::set<vsync::DeviceID>> VaultDeletion::TrackedIn(const vsync::VaultID& vault) {
  auto set = host_.identity().LocalPersonSet();
  if (!set.ok()) return std::nullopt;
  std::set<vsync::DeviceID> tracked;
  for (const PersonDevice& d : set->devices) {
    for (const DeviceInVault& in : d.in_vaults) {
      if (in.vault == vault) tracked.insert(in.device);
    }
  }
  return tracked;
}

std::vector<UntrackedVaultDevice> VaultDeletion::UntrackedVaultDevices() {
  std::vector<UntrackedVaultDevice> out;
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    auto c = rt->Coordinator();
    if (c == nullptr) continue;
    // Without the person's list every keyring device would read as untracked.
    const std::optional<std::set<vsync::DeviceID>> tracked = TrackedIn(c->VaultId());
    if (!tracked) continue;
    std::map<vsync::DeviceID, int64_t> seen = host_.ops().DeviceLastSeen(*c);
    for (const RingDevice& d : host_.ops().UntrackedDevices(*c, *tracked)) {
      // A device without a last-seen record is still listed, with 0 as its time.
      auto at = seen.find(d.id);
      out.push_back({base::Hex(c->VaultId()), base::BasePath(rt->root), base::Hex(d.id), d.name,
                     PlatformName(d.platform), at == seen.end() ? 0 : at->second});
    }
  }
  return out;
}

// Works only on a vault open here with a coordinator. The tracked set is read afresh and passed on
// with the device id, so the decision does not rest on an older UntrackedVaultDevices list.
base::Result<void> VaultDeletion::RemoveUntrackedDevice(const std::string& vault,
                                                        const std::string& device) {
  auto vault_id = ParseVaultHex(vault);
  if (!vault_id) return base::Error::New(kNotVaultId);
  auto device_id = ParseVaultHex(device);
  if (!device_id) return base::Error::New("not a device id");
  for (const RuntimePtr& rt : host_.AllRuntimes()) {
    auto c = rt->Coordinator();
    if (c == nullptr || c->VaultId() != *vault_id) continue;
    const std::optional<std::set<vsync::DeviceID>> tracked = TrackedIn(*vault_id);
    // Without the person set nothing shows that the device is untracked, so the removal is
    // refused.
    if (!tracked) return base::Error::New(membership::kNotUntracked);
    TAVRY_RETURN_IF_ERROR(host_.ops().RevokeUntrackedDevice(*c, *device_id, *tracked));
    host_.Broadcast("person:changed");
    return {};
  }
  // Also the answer when the vault's runtime exists but has no coordinator yet, as the loop passes
  // over it.
  return base::Error::New("this vault is not open on this device");
}

}  // namespace tavry
