/*
 * Builds this device's own key files for a vault from the entry recorded in the person set.
 * Materialize and ReattachVault share one path: ReplicaKeys makes the keyring and device in
 * memory, the key files go to the hidden directory, then FinishReplicaKeys adds scope keys and
 * founder pins. The same device value must run through all of it, because the scope keys are
 * sealed to it. Both make the keys before touching existing files, so an entry without a key costs
 * nothing on disk but an empty hidden directory or no change at all.
 */
#include "identity/vault_replica.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "identity/entry_keys.h"
#include "identity/person_lock.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/founder_pins.h"
#include "reconcile/coordinator/vault_name.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::identity {
namespace {

constexpr char kHidden[] = ".tavry";
constexpr char kSetAsidePrefix[] = "recovered-";

// What a reattach keeps in place: the history and what the user may still want back.
bool KeptOnReattach(const std::string& name) {
  // "version.json" has to stay because ReattachVault writes no new one. The prefix also matches
  // the folder MakeSetAside has just created inside the same directory; without it MoveAside would
  // try to rename that folder into itself.
  return name == "sync" || name == "version.json" || name == "trash" || name == "salvage" ||
         name.starts_with(kSetAsidePrefix);
}

// The names are read once before the first rename, so the moves do not disturb the listing.
// Nothing is rolled back on failure.
base::Result<void> MoveAside(const std::string& hidden, const std::string& aside) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(hidden));
  for (const std::string& name : names) {
    if (KeptOnReattach(name)) continue;
    const std::string from = base::JoinPath(hidden, name);
    if (std::rename(from.c_str(), base::JoinPath(aside, name).c_str()) != 0) {
      return base::Error::Wrap("setting " + name + " aside: ",
                               base::OsError("rename", from, errno));
    }
  }
  return base::Ok();
}

// A new folder for what a reattach sets aside, named after the time. A second reattach within
// the same second gets its own folder ("-2" and on), so it never moves files over the first's.
base::Result<std::string> MakeSetAside(const std::string& hidden) {
  const std::string base = base::JoinPath(
      hidden, kSetAsidePrefix + base::FormatTime("20060102-150405", base::NowUnixMillis()));
  // mkdir is both the test and the claim, so two callers cannot take one name. The tries run from
  // the bare name through "-2" to "-100"; an error other than EEXIST ends them at once.
  for (int n = 1;; ++n) {
    const std::string path = n == 1 ? base : base + "-" + std::to_string(n);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST || n == 100) return base::OsError("mkdir", path, errno);
  }
}

}  // namespace

base::Result<vsync::VaultEntry> EntryOfVault(reconcile::PersonContext& person,
                                             const std::string& dir, const vsync::VaultID& vault) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const vsync::PersonSet> set,
                         PeekPersonSetLocked(person, dir));
  const vsync::VaultEntry* entry = set->Vault(vault);
  if (entry == nullptr) return ErrNoSuchEntry;
  return *entry;
}

// The master is tested first, so an entry with both a master and scopes yields an owner's replica.
base::Result<vsync::MadeRing> ReplicaKeys(const vsync::VaultEntry& entry) {
  base::Result<vsync::MadeRing> made = ErrEntryHoldsNoKey;
  if (entry.master) {
    made = vsync::OwnerReplica(entry.keyring, *entry.master);
  } else if (!entry.scopes.empty()) {
    made = vsync::MemberReplicaFrom(entry.keyring);
  }
  if (made.ok()) made->device.protection = reconcile::CurrentProtection();
  return made;
}

base::Result<void> FinishReplicaKeys(const std::string& hidden_dir, const vsync::DeviceFile& device,
                                     const vsync::VaultEntry& entry) {
  if (!entry.scopes.empty()) {
    TAVRY_RETURN_IF_ERROR(
        membership::SaveScopeKeys(hidden_dir, ScopesFromWire(entry.scopes), device));
  }
  reconcile::StateSeal seal(hidden_dir);
  membership::FounderPins pins(hidden_dir, seal, entry.vault_id);
  return PinEntryFounders(pins, entry);
}

base::Result<void> Materialize(const std::string& folder, const vsync::VaultEntry& entry) {
  const std::string hidden = base::JoinPath(folder, kHidden);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(hidden, 0755));
  // Only the keyring marks a vault here, so a hidden directory left empty by an earlier refusal
  // can be used again.
  if (base::Lstat(base::JoinPath(hidden, reconcile::kKeyringFile)).ok()) {
    return base::Error::New(folder + " already holds a vault");
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, ReplicaKeys(entry));
  TAVRY_RETURN_IF_ERROR(reconcile::WriteReplicaFiles(hidden, made.file, made.device));
  TAVRY_RETURN_IF_ERROR(FinishReplicaKeys(hidden, made.device, entry));
  reconcile::VaultEntry origin;
  origin.vault_id = entry.vault_id;
  origin.name = entry.name;
  // The keyring is already in place, so returning this error would leave a folder that a second
  // call refuses as already holding a vault.
  if (auto named = reconcile::GivenVaultName(folder, origin); !named.ok()) {
    base::Logf("[person] recording where the vault's name came from: {}", named.error().Text());
  }
  return base::Ok();
}

base::Result<void> ReattachVault(const std::string& folder, const vsync::VaultEntry& entry) {
  const std::string hidden = base::JoinPath(folder, kHidden);
  if (auto store = base::Lstat(base::JoinPath(hidden, "sync")); !store.ok()) {
    return base::Error::Wrap(folder + " holds no vault store: ", store.error());
  }
  // This has to run before MoveAside, which takes the keyring it depends on out of the hidden
  // directory.
  if (reconcile::FolderVaultID(folder) != entry.vault_id) {
    return base::Error::New(folder + " is not that vault's folder");
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, ReplicaKeys(entry));
  TAVRY_ASSIGN_OR_RETURN(std::string aside, MakeSetAside(hidden));
  TAVRY_RETURN_IF_ERROR(MoveAside(hidden, aside));
  TAVRY_ASSIGN_OR_RETURN(std::string device, vsync::MarshalDevice(made.device));
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(base::JoinPath(hidden, reconcile::kKeyringFile),
                                              vsync::MarshalKeyring(made.file), 0600));
  TAVRY_RETURN_IF_ERROR(
      atomicfile::WriteFile(base::JoinPath(hidden, reconcile::kDeviceFile), device, 0600));
  reconcile::StateSeal seal(hidden);
  // The earlier choice is not carried over; the default is written whatever it was.
  TAVRY_RETURN_IF_ERROR(reconcile::PersistPlainFiles(folder, &seal, reconcile::kPlainFilesDefault));
  TAVRY_RETURN_IF_ERROR(FinishReplicaKeys(hidden, made.device, entry));
  base::Logf("[recovery] {} is on this device again; its old device files are in {}", folder,
             aside);
  return base::Ok();
}

}  // namespace tavry::identity
