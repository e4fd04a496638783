// VaultsAcrossDevices: the vaults and devices of the person's other devices: listing them,
// opening a known vault here (waiting for its keys when they have not arrived), putting vaults on
// and off devices, and forgetting a vault no device holds.
//
//   auto known = svc.known().KnownVaults();  // nothing when the person set cannot be read
//
// Thread safety: any thread; `mu_` guards the vault awaited for its keys and is taken alone.
#ifndef TAVRY_TAVRY_HOST_KNOWN_VAULTS_H_
#define TAVRY_TAVRY_HOST_KNOWN_VAULTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "tavry/host/host_call.h"
#include "tavry/host/identity/person_records.h"
#include "tavry/host/vault_info.h"

namespace tavry {

class VaultService;

// One vault of the person that is not on this device: {"id", "name", "fetchable", "on", and
// "off", "forgettable", "waiting" when true}.
struct KnownVault {
  std::string id, name;
  bool fetchable = false;
  std::vector<std::string> on;  // the other devices holding it, by name
  bool off = false, forgettable = false, waiting = false;
};
appshell::Json ToJson(const KnownVault& k);

// One live vault of the person as one device holds it.
struct DeviceVault {
  std::string id, name;
  bool held = false, excluded = false;
};
// One device of the person: {"id", "name", "platform", "lastSeen", "isSelf", "vaults"}, the
// vaults null when the person has no live vault.
struct DeviceEntry {
  std::string id, name, platform;
  int64_t last_seen = 0;
  bool is_self = false;
  std::optional<std::vector<DeviceVault>> vaults;
};
appshell::Json ToJson(const DeviceEntry& d);

class VaultsAcrossDevices {
 public:
  // `host` owns the known vaults and outlives them.
  explicit VaultsAcrossDevices(VaultService& host) : host_(host) {}
  VaultsAcrossDevices(const VaultsAcrossDevices&) = delete;
  VaultsAcrossDevices& operator=(const VaultsAcrossDevices&) = delete;

  // The person's vaults without a folder here, neither forgotten nor deleted; nothing when the
  // person set cannot be read.
  std::optional<std::vector<KnownVault>> KnownVaults();
  std::optional<std::vector<DeviceEntry>> SyncDevices();
  // Opens the vault from the person's entry; an empty record and no error when its keys have not
  // arrived yet: it is then awaited and opened by PersonChanged once they have.
  base::Result<VaultInfo> OpenKnownVault(const HostCall& call, const std::string& id);
  // Reattaches or reopens the vault's folder here, else makes a replica in the default vaults
  // folder from the entry; its first round ("pairing") starts on a task of its own.
  base::Result<VaultInfo> OpenFromEntry(const HostCall& call, const PersonRecords& set,
                                        const vsync::VaultID& id);
  // After the person set changed: deleted vaults reaped, an awaited vault whose keys arrived
  // opened ("vault:arrived" to the window that asked, or to every window).
  void PersonChanged();
  // Off this device: its open runtime stopped, then its hidden directory deleted; the note files
  // stay. On: opened as a known vault.
  base::Result<void> SetVaultOnDevice(const HostCall& call, const std::string& device,
                                      const std::string& vault, bool on);
  base::Result<void> TakeVaultOffThisDevice(const HostCall& call, const std::string& folder);
  base::Result<void> TakeVaultOffDevice(const HostCall& call);
  base::Result<void> ForgetKnownVault(const std::string& id);

 private:
  std::map<vsync::VaultID, std::string> VaultNames(const PersonRecords& set);
  void AfterConnect(const HostCall& call);

  VaultService& host_;
  base::Mutex mu_;
  vsync::VaultID awaiting_ ABSL_GUARDED_BY(mu_){};  // all zero when none is awaited
  appshell::ViewId awaiting_view_ ABSL_GUARDED_BY(mu_) = 0;
  bool awaiting_has_ ABSL_GUARDED_BY(mu_) = false;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_KNOWN_VAULTS_H_
