#include "reconcile/vaultdir/key_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kOrphanRefusal =
    "refusing to mint a new vault key, which would orphan all existing history";

std::string In(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

// Whether the store under ".tavry/sync" holds anything a new key could not open: a note's pack or
// loose chunks, or a snapshot. A minted key would leave every one of them unreadable.
bool HoldsDocumentStore(const std::string& hidden_dir) {
  for (std::string_view sub : {"sync/docs", "sync/snap", "sync/proj"}) {
    auto names = base::ReadDirNames(In(hidden_dir, sub));
    if (names.ok() && !names->empty()) return true;
  }
  return false;
}

// Where a minted key file waits until the device file beside it is written.
constexpr std::string_view kStagedKeyring = ".keyring.json.minting";

base::Result<void> FinishMinting(const std::string& hidden_dir) {
  if (rename(In(hidden_dir, kStagedKeyring).c_str(), In(hidden_dir, kKeyringFile).c_str()) != 0) {
    return base::OsError("rename", In(hidden_dir, kStagedKeyring), errno);
  }
  if (int fd = open(hidden_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return base::Ok();
}

std::string ModeOf(const vident::Protection& p) {
  return p.mode.empty() ? std::string(atrest::kModeNone) : p.mode;
}

base::Result<void> WriteKeyFiles(const std::string& hidden_dir, const vsync::KeyringFile& file,
                                 vsync::DeviceFile device) {
  device.protection = CurrentProtection();
  std::string keyring = vsync::MarshalKeyring(file);
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes, vsync::MarshalDevice(device));
  // The layout is stamped before any key file exists: key files without a version.json are what a
  // pre-release build left, so a crash between the two must never leave that pair.
  TAVRY_RETURN_IF_ERROR(StampNewVaultFolder(hidden_dir));
  // The key file is staged first and renamed in last, so a crash in between leaves a device file
  // beside the staged key file, which the next opening completes, and never a lone file that
  // would be refused for ever.
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(In(hidden_dir, kStagedKeyring), keyring, 0600));
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(In(hidden_dir, kDeviceFile), device_bytes, 0600));
  return FinishMinting(hidden_dir);
}

base::Result<LoadedKeys> Mint(const std::string& hidden_dir, RealmSource* realms) {
  vsync::VaultClaimer* claimer = nullptr;
  if (realms != nullptr) {
    claimer = realms->FoundingRealm(hidden_dir);
    if (claimer == nullptr) claimer = realms->OwnRealm();
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, vsync::NewVaultIn(claimer));
  TAVRY_RETURN_IF_ERROR(WriteKeyFiles(hidden_dir, made.file, std::move(made.device)));
  (void)base::Remove(In(hidden_dir, "found-in.json"));
  return LoadedKeys{made.ring, true};
}

void RewriteForCurrentProtection(const std::string& hidden_dir, vsync::DeviceFile device) {
  vident::Protection now = CurrentProtection();
  if (ModeOf(device.protection) == now.mode) return;
  device.protection = now;
  auto bytes = vsync::MarshalDevice(device);
  if (bytes.ok()) (void)atomicfile::WriteFile(In(hidden_dir, kDeviceFile), *bytes, 0600);
}

}  // namespace

vident::Protection CurrentProtection() {
  std::string mode = atrest::Mode();
  return {mode.empty() ? std::string(atrest::kModeNone) : mode, atrest::Salt()};
}

base::Result<void> WriteReplicaFiles(const std::string& hidden_dir, const vsync::KeyringFile& file,
                                     vsync::DeviceFile device) {
  TAVRY_RETURN_IF_ERROR(WriteKeyFiles(hidden_dir, file, std::move(device)));
  StateSeal seal(hidden_dir);
  return RecordUndecidedPlainFiles(base::DirPath(hidden_dir), &seal);
}

base::Result<vsync::DeviceFile> ReadDeviceFile(const std::string& hidden_dir) {
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, base::ReadFile(In(hidden_dir, kDeviceFile)));
  return vsync::ParseDevice(bytes);
}

base::Result<LoadedKeys> LoadOrInitKeyring(const std::string& hidden_dir, RealmSource* realms) {
  // A minting cut short after the device file was written: its key file is complete and staged.
  if (!base::Lstat(In(hidden_dir, kKeyringFile)).ok() &&
      base::Lstat(In(hidden_dir, kDeviceFile)).ok() &&
      base::Lstat(In(hidden_dir, kStagedKeyring)).ok()) {
    TAVRY_RETURN_IF_ERROR(FinishMinting(hidden_dir));
  }
  auto keyring_bytes = base::ReadFile(In(hidden_dir, kKeyringFile));
  auto device_bytes = base::ReadFile(In(hidden_dir, kDeviceFile));
  const bool keyring_absent = !keyring_bytes.ok() && Is(keyring_bytes.error(), base::ErrNotExist);
  const bool device_absent = !device_bytes.ok() && Is(device_bytes.error(), base::ErrNotExist);
  if (!keyring_bytes.ok() && !keyring_absent) {
    return base::Error::Wrap("reading keyring.json (not overwriting it): ", keyring_bytes.error());
  }
  if (!device_bytes.ok() && !device_absent) {
    return base::Error::Wrap("reading device.json (not overwriting it): ", device_bytes.error());
  }
  if (keyring_absent && device_absent) {
    if (HoldsDocumentStore(hidden_dir)) {
      return base::Error::New(fmt::format(
          "{}/sync holds a document store but keyring.json and device.json are missing: {}",
          hidden_dir, kOrphanRefusal));
    }
    return Mint(hidden_dir, realms);
  }
  if (keyring_absent || device_absent) {
    auto [present, missing] = keyring_absent ? std::pair(kDeviceFile, kKeyringFile)
                                             : std::pair(kKeyringFile, kDeviceFile);
    return base::Error::New(
        fmt::format("{} exists but {} is missing: {}", present, missing, kOrphanRefusal));
  }

  auto file = vsync::ParseKeyring(*keyring_bytes);
  if (!file.ok()) {
    return base::Error::Wrap("keyring.json is unreadable (not overwriting it): ", file.error());
  }
  auto device = vsync::ParseDevice(*device_bytes);
  if (!device.ok()) {
    return base::Error::Wrap("device.json is unreadable (not overwriting it): ", device.error());
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::KeyringPtr ring, vsync::Open(*file, *device));

  if (vsync::KeyringCarriesLabels(*keyring_bytes)) {
    auto written =
        atomicfile::WriteFile(In(hidden_dir, kKeyringFile), vsync::MarshalKeyring(*file), 0600);
    if (!written.ok()) {
      base::Logf("[sync] dropping the device names from keyring.json: {}", written.error().Text());
    }
  }
  RewriteForCurrentProtection(hidden_dir, *std::move(device));
  return LoadedKeys{std::move(ring), false};
}

}  // namespace tavry::reconcile
