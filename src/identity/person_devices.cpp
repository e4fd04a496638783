/*
 * Carries out the user's edits to the person set in the identity folder and answers small
 * questions about it. An edit finds the folder first, then hands UpdatePersonSet a callback that
 * changes the set in place and returns whether it has something to keep. Exclusion, deletion and
 * forgetting share EditAndPublish, which publishes only after a save. Revocation has its own
 * order: edit the set, drop the retired phrases, let the open vaults answer, then publish. Results
 * that a callback passes out by captured variable are reset when it starts, so a repeated run
 * begins afresh.
 */
#include "identity/person_devices.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/clock.h"
#include "base/path.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/person_vault.h"
#include "identity/personal_carry.h"
#include "identity/recovery_phrases.h"
#include "identity/vault_entry_put.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::identity {
namespace {

// The identity folder; nothing without one.
std::optional<std::string> FolderOf(const reconcile::PersonContext& person) {
  // An error and an empty path both count as having no folder, which leaves callers a single case
  // to handle.
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty()) return std::nullopt;
  return *dir;
}

// The pointer reaches into set.devices, so it holds only until that vector changes size or the set
// goes away. Null for an unknown id.
vsync::PersonDevice* RecordOf(vsync::PersonSet& set, const vsync::DeviceID& device) {
  for (vsync::PersonDevice& d : set.devices) {
    if (d.id == device) return &d;
  }
  return nullptr;
}

bool Lists(const std::vector<std::array<uint8_t, 16>>& vaults, const vsync::VaultID& vault) {
  return std::find(vaults.begin(), vaults.end(), vault) != vaults.end();
}

// Exclusion wins over listing: a device with the vault in both in_vaults and excluded does not
// hold it, so a stale listing there cannot keep ForgetVault from going ahead.
bool HoldsVault(const vsync::PersonDevice& d, const vsync::VaultID& vault) {
  const bool in = std::any_of(d.in_vaults.begin(), d.in_vaults.end(),
                              [&](const vsync::VaultDevice& v) { return v.vault == vault; });
  return in && !Lists(d.excluded, vault);
}

// Only the key material goes; the entry stays in the set to carry the deleted or forgotten mark.
void DropKeys(vsync::VaultEntry& e) {
  e.master.reset();
  e.scopes.clear();
}

// Runs `edit` on the folder's set and publishes after a saved change.
base::Result<void> EditAndPublish(reconcile::PersonContext& person, const std::string& dir,
                                  const std::function<bool(vsync::PersonSet&)>& edit) {
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated, UpdatePersonSet(person, dir, edit));
  if (updated.saved) PublishPersonEverywhere(person, dir);
  return base::Ok();
}

}  // namespace

base::Result<void> RevokePersonDevice(reconcile::PersonContext& person,
                                      const vsync::DeviceID& device) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return ErrNoPersonSetToEdit;
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile self, LoadOrInitPersonDevice(*dir));
  // Compared with the id in this device's own key file and before the set is opened, so a refusal
  // leaves the set as it was.
  if (self.device_id == device) return ErrRevokeSelf;
  // No recovery phrase's writer moves on here: the revoked device knows the writer it would move
  // from, so it could hand the phrase's slot to a writer of its own. Its phrases are retired
  // instead.
  RetiredRecovery retired;
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                         UpdatePersonSet(person, *dir, [&](vsync::PersonSet& set) {
                           // Cleared on entry so that DropRetired below sees only what the last
                           // run of this callback retired.
                           retired = {};
                           vsync::PersonDevice* rec = RecordOf(set, device);
                           if (rec == nullptr) return false;
                           // Guards the renewal and the retirement as well as the time: revoking a
                           // device a second time must not renew the personal keys or retire newer
                           // phrases again.
                           if (rec->revoked_at == 0) {
                             rec->revoked_at = base::NowUnixMillis();
                             // Else it keeps writing the others' slots with states they adopt.
                             RenewPersonalKeys(set);
                             // Takes the time just stamped on the record, so the retired phrases
                             // and the revoked device carry the same moment.
                             retired = RetireForRevocation(set, rec->revoked_at, nullptr);
                           }
                           return true;
                         }));
  // The callback can only answer false for an unknown device, which is no error to
  // UpdatePersonSet, so the resulting set is asked instead.
  if (updated.set.Device(device) == nullptr) return ErrNoSuchPersonDevice;
  // Comes after the edit has succeeded, so a failed edit drops nothing. After a repeated
  // revocation `retired` is empty.
  DropRetired(person, updated.set, retired);
  if (const auto& answer = person.hooks().answer_person_revocations) {
    for (PersonVault* pv : PersonVault::OpenIn(person, *dir)) answer(pv->vault(), updated.set);
  }
  PublishPersonEverywhere(person, *dir);
  return base::Ok();
}

base::Result<void> SetVaultExcluded(reconcile::PersonContext& person, bool exclude,
                                    const vsync::DeviceID& device, const vsync::VaultID& vault) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return ErrNoPersonSetToEdit;
  return EditAndPublish(person, *dir, [&](vsync::PersonSet& set) {
    vsync::PersonDevice* rec = RecordOf(set, device);
    // The two sides are equal when the list already says what is asked: excluding a listed vault
    // compares true with true, including an unlisted one false with false.
    if (rec == nullptr || Lists(rec->excluded, vault) == exclude) return false;
    if (exclude) {
      rec->excluded.push_back(vault);
    } else {
      // Removes every occurrence, so a list of vaults 1, 2, 1 becomes just 2 when vault 1 is put
      // back.
      std::erase(rec->excluded, vault);
    }
    rec->updated_at = reconcile::StampAfter(rec->updated_at);
    return true;
  });
}

base::Result<void> MarkVaultDeleted(reconcile::PersonContext& person, int64_t at, bool files,
                                    const vsync::VaultID& vault) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return ErrNoPersonSetToEdit;
  return EditAndPublish(person, *dir, [&](vsync::PersonSet& set) {
    bool found = false, changed = false;
    // Runs to the end instead of stopping at the first match, so several entries with the same
    // vault id are all marked.
    for (vsync::VaultEntry& e : set.vaults) {
      if (e.vault_id != vault) continue;
      found = true;
      // `found` is set already, so an earlier deletion keeps its time and flag while the devices
      // below are still brought into line.
      if (e.deleted_at != 0) continue;
      e.deleted_at = at;
      e.deleted_files = files;
      DropKeys(e);
      if (e.forgotten_at == 0) e.forgotten_at = at;
      e.updated_at = reconcile::StampAfter(e.updated_at);
      changed = true;
    }
    // Leaves before the device lists are touched, so an id without an entry never ends up in them.
    if (!found) return false;
    for (vsync::PersonDevice& d : set.devices) {
      if (d.revoked_at != 0 || Lists(d.excluded, vault)) continue;
      d.excluded.push_back(vault);
      d.updated_at = reconcile::StampAfter(d.updated_at);
      changed = true;
    }
    return changed;
  });
}

base::Result<void> ForgetVault(reconcile::PersonContext& person, bool have_folder,
                               const vsync::VaultID& vault) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return ErrNoPersonSetToEdit;
  const vsync::DeviceID self = LocalPersonDevice(person).value_or(vsync::DeviceID{});
  bool held = false;
  TAVRY_RETURN_IF_ERROR(EditAndPublish(person, *dir, [&](vsync::PersonSet& set) {
    // Reset for each run, so the error after the edit reflects the last look at the set.
    held = false;
    auto entry = std::find_if(set.vaults.begin(), set.vaults.end(),
                              [&](const vsync::VaultEntry& e) { return e.vault_id == vault; });
    // Returns with `held` still false, which makes an unknown or already forgotten vault a success
    // without a change.
    if (entry == set.vaults.end() || entry->Forgotten()) return false;
    if (!OnNoDevice(have_folder, set, self, vault)) {
      // The callback can only report whether it changed the set, so the refusal travels out
      // through this flag.
      held = true;
      return false;
    }
    entry->forgotten_at = base::NowUnixMillis();
    entry->updated_at = reconcile::StampAfter(entry->updated_at);
    DropKeys(*entry);
    // This call is given no vault id, so the entry has to carry its forgotten mark before it runs.
    DropForgottenFromSelf(set, cloudproto::DeviceID{self});
    return true;
  }));
  if (held) return ErrVaultStillHeld;
  return base::Ok();
}

bool OnNoDevice(bool count_self, const vsync::PersonSet& set, const vsync::DeviceID& self,
                const vsync::VaultID& vault) {
  return std::none_of(set.devices.begin(), set.devices.end(), [&](const vsync::PersonDevice& d) {
    if (d.revoked_at != 0) return false;
    // For this device the caller's word replaces the record, which can still list the vault after
    // its folder is gone.
    if (d.id == self) return count_self;
    return HoldsVault(d, vault);
  });
}

base::Result<vsync::PersonSet> LocalPersonSet(reconcile::PersonContext& person) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return reconcile::ErrNoPersonSet;
  return LoadPersonSetLocked(person, *dir);
}

bool HasPerson(const reconcile::PersonContext& person) {
  const std::optional<std::string> dir = FolderOf(person);
  struct stat st;
  // Only the file's presence counts and its content is not read; a stat that fails for whatever
  // reason reads as no person.
  return dir && ::stat(base::JoinPath(*dir, "user.json").c_str(), &st) == 0;
}

std::optional<vsync::DeviceID> LocalPersonDevice(const reconcile::PersonContext& person) {
  const std::optional<std::string> dir = FolderOf(person);
  if (!dir) return std::nullopt;
  base::Result<vsync::DeviceFile> device = LoadOrInitPersonDevice(*dir);
  if (!device.ok()) return std::nullopt;
  return device->device_id;
}

}  // namespace tavry::identity
